import { StrictMode } from "react";
import { hydrateRoot } from "react-dom/client";
import { App } from "./App";
import "./styles.css";

// index.html already holds the render of the initial state; the script takes it over.
hydrateRoot(
  document.body,
  <StrictMode>
    <App />
  </StrictMode>,
);
