import { StrictMode } from "react";
import { renderToString } from "react-dom/server";
import { App } from "./App";

// Used only while building: the markup of the initial state that index.html is shipped with.
export function renderInitialPage(): string {
  return renderToString(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
