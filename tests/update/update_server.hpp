#pragma once

#include <string>

namespace leafdock::update::testing {

// Unsets every proxy variable, so that requests go straight to the test server.
void clear_proxy_environment();

// The update server of update_server.py with a certificate authority made for this run only.
// The server ends when this object does (its standard input closes).
class UpdateServer {
public:
    UpdateServer();
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    [[nodiscard]] bool running() const { return https_port_ != 0; }
    // Besides manifests and files: GET /stall reads the request and answers nothing; GET /trickle
    // answers 200 and then one byte every two seconds.
    [[nodiscard]] std::string url(const std::string& path) const;
    [[nodiscard]] std::string proxy_url() const;
    // A URL whose server accepts the connection and then sends nothing, not even its half of the
    // TLS handshake.
    [[nodiscard]] std::string silent_url() const;
    [[nodiscard]] const std::string& ca_file() const { return ca_file_; }
    // GET /files/<name> answers the file of that name in this folder.
    [[nodiscard]] const std::string& files_folder() const { return files_folder_; }
    // A port on 127.0.0.1 that nothing listens on.
    [[nodiscard]] static std::string unreachable_url();

private:
    std::string folder_;
    std::string ca_file_;
    std::string files_folder_;
    int https_port_ = 0;
    int proxy_port_ = 0;
    int silent_port_ = 0;
    int stdin_fd_ = -1;
    int pid_ = -1;
};

}  // namespace leafdock::update::testing
