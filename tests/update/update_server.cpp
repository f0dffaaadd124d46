/*
 * Starts a Python script as a local HTTPS server for update tests and builds the URLs that reach
 * it. The constructor prepares the folders and certificates, forks the script and waits for one
 * line with its three ports. The pipe to the script's stdin stays open for the life of the object,
 * and closing it tells the script to stop. Certificates are shared between servers, while each
 * server has its own folder.
 */
#include "update/update_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace leafdock::update::testing {

namespace {

// True only when the whole && chain exits with 0, so a failed cd or openssl step is reported too.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A fresh authority and a server certificate for 127.0.0.1 that it signed.
bool make_certificates(const std::string& folder) {
    // -nodes leaves the private keys unencrypted, so openssl does not stop to ask for a
    // passphrase.
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    return run("cd " + folder + " && openssl req -x509 " + ec +
               " -keyout ca.key -out ca.pem -days 2 -subj /CN=leafdock-test-ca") &&
           run("cd " + folder + " && openssl req " + ec + " -keyout server.key -out server.csr -subj /CN=127.0.0.1") &&
           run("cd " + folder +
               " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf && openssl x509 "
               "-req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile "
               "ext.cnf");
}

// One authority for the whole test run, made on first use: making one takes most of a second.
struct Certificates {
    std::string folder;
    bool made = false;

    Certificates() {
        std::string pattern = (std::filesystem::temp_directory_path() / "leafdock-update-ca-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string itself, so the pattern then holds
        // the real path.
        if (mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
            made = make_certificates(folder);
        }
    }
    ~Certificates() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would delete the same folder in its own destructor while the other still needed it.
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;
    Certificates(Certificates&&) = delete;
    Certificates& operator=(Certificates&&) = delete;
};

const Certificates& certificates() {
    // Initialised once, even with several threads. It is complete before an UpdateServer
    // constructor that calls it finishes, so it is also destroyed after a server with static
    // lifetime.
    static const Certificates made;
    return made;
}

}  // namespace

void clear_proxy_environment() {
    // Both spellings are removed because programs differ in which one they read. A server started
    // later inherits the cleared environment.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        unsetenv(name);
    }
}

UpdateServer::UpdateServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "leafdock-update-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    folder_ = pattern;
    const Certificates& shared = certificates();
    if (!shared.made) {
        return;
    }
    ca_file_ = shared.folder + "/ca.pem";
    std::array<int, 2> to_child{};
    std::array<int, 2> from_child{};
    if (pipe(to_child.data()) != 0 || pipe(from_child.data()) != 0) {
        return;
    }
    files_folder_ = folder_ + "/files";
    if (mkdir(files_folder_.c_str(), 0700) != 0) {
        return;
    }
    const std::string cert = shared.folder + "/server.pem";
    const std::string key = shared.folder + "/server.key";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        // The child must not keep the writing end of its own stdin, or it would never see end of
        // input when the parent closes the pipe.
        close(to_child[1]);
        close(from_child[0]);
        execlp("python3", "python3", LEAFDOCK_UPDATE_SERVER_SCRIPT, cert.c_str(), key.c_str(), files_folder_.c_str(),
               nullptr);
        // Reached only if python3 could not be started. _exit skips static destructors, which in
        // this copy of the process would delete the shared certificate folder.
        _exit(127);
    }
    close(to_child[0]);
    // With this end still open here, the read below would block for ever if the child died without
    // printing a line.
    close(from_child[1]);
    stdin_fd_ = to_child[1];
    std::string line;
    char c = 0;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(from_child[0]);
    std::istringstream ports(line);
    // A line such as "40001 40002" lacks the third port, so extraction fails and https_port_ goes
    // back to 0. The same happens when the child ended without output.
    if (!(ports >> https_port_ >> proxy_port_ >> silent_port_)) {
        https_port_ = 0;
    }
}

UpdateServer::~UpdateServer() {
    if (stdin_fd_ >= 0) {
        // Closing comes before waiting: end of input is the one signal sent to the script, and
        // waitpid blocks until it has exited.
        close(stdin_fd_);
    }
    // Also skips a failed fork, where pid_ is -1 and waitpid would wait for any child of the test
    // process.
    if (pid_ > 0) {
        waitpid(pid_, nullptr, 0);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

// The path must begin with a slash, because it is appended directly to the port.
std::string UpdateServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(https_port_) + path;
}

std::string UpdateServer::proxy_url() const { return "http://127.0.0.1:" + std::to_string(proxy_port_); }

std::string UpdateServer::silent_url() const {
    return "https://127.0.0.1:" + std::to_string(silent_port_) + "/latest.json";
}

std::string UpdateServer::unreachable_url() {
    // Bound and closed again: the port is free and, for the moment, nobody's.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0 from the initialisation, which lets the system pick a free one; getsockname
    // then reads back which it was, in network byte order.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return "https://127.0.0.1:" + std::to_string(port) + "/latest.json";
}

}  // namespace leafdock::update::testing
