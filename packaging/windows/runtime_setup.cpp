// Brings the WebView2 runtime to a machine that lacks it, for the installer: downloads Microsoft's
// Evergreen bootstrapper from the address given, runs it with /silent /install only when Windows
// trusts its Authenticode signature and the signer is the one given, and waits for it.
//   runtime-setup.exe <address> [<signer>]
// An empty or missing signer skips the check (a test's stand-in is unsigned). The installer goes
// on whatever this answers: Leafdock tells a user without the runtime what to do.
#include <windows.h>

#include <softpub.h>
#include <urlmon.h>
#include <wintrust.h>

#include <string>

#include "shell/windows/unique_handle.hpp"

namespace {

using leafdock::shell::UniqueHandle;

enum Status : int {
    installed = 0,
    download_failed = 2,
    signature_refused = 3,
    not_started = 4,
    setup_failed = 5,
};

constexpr DWORD kSetupTimeLimitMillis = 10 * 60 * 1000;

// One WinVerifyTrust verification, whose state is released when it goes out of scope.
class TrustVerification {
public:
    explicit TrustVerification(const std::wstring& path) {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path.c_str();
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        trusted_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_) == ERROR_SUCCESS;
    }
    TrustVerification(const TrustVerification&) = delete;
    TrustVerification& operator=(const TrustVerification&) = delete;
    TrustVerification(TrustVerification&&) = delete;
    TrustVerification& operator=(TrustVerification&&) = delete;
    ~TrustVerification() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    // Trusted is not enough: the leaf certificate must name the expected signer.
    [[nodiscard]] bool signed_by(const std::wstring& signer) const {
        if (!trusted_) {
            return false;
        }
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signature =
            provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (signature == nullptr || signature->csCertChain == 0) {
            return false;
        }
        wchar_t name[256] = L"";
        return CertGetNameStringW(signature->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                                  sizeof name / sizeof name[0]) > 1 &&
               signer == name;
    }

private:
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    bool trusted_ = false;
};

// Runs the bootstrapper silently and waits for it within the time limit.
Status run_setup(const std::wstring& path, const std::wstring& folder) {
    std::wstring command = L"\"" + path + L"\" /silent /install";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                       &started) == 0) {
        return not_started;
    }
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    if (WaitForSingleObject(process.get(), kSetupTimeLimitMillis) != WAIT_OBJECT_0) {
        return setup_failed;
    }
    DWORD status = 1;
    return GetExitCodeProcess(process.get(), &status) != 0 && status == 0 ? installed : setup_failed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return download_failed;
    }
    const std::wstring signer = argc > 2 ? argv[2] : L"";
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) {
        return download_failed;
    }
    const std::wstring folder = std::wstring(temp, length) + L"leafdock-runtime-setup";
    const std::wstring path = folder + L"\\MicrosoftEdgeWebview2Setup.exe";
    CreateDirectoryW(folder.c_str(), nullptr);
    DeleteFileW(path.c_str());
    if (FAILED(URLDownloadToFileW(nullptr, argv[1], path.c_str(), 0, nullptr))) {
        return download_failed;
    }
    if (!signer.empty() && !TrustVerification(path).signed_by(signer)) {
        DeleteFileW(path.c_str());
        return signature_refused;
    }
    const Status status = run_setup(path, folder);
    // A bootstrapper still running past the limit keeps its file.
    DeleteFileW(path.c_str());
    return status;
}
