/*
 * Runs a piece of work on a new thread whose stack size the caller picks, and blocks until it is
 * done.
 */
#include <pthread.h>

#include <cstring>

#include "shell/process.hpp"

namespace leafdock::shell {

namespace {

struct ThreadJob {
    const std::function<void()>* work;
    std::string name;
};

void* run_job(void* data) {
    auto* job = static_cast<ThreadJob*>(data);
    // Linux limits thread names to 15 bytes.
    pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
    (*job->work)();
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::string& name,
                                      const std::function<void()>& work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return make_error("unable to create thread attributes");
    }
    // The thread gets a pointer to this local, which itself points to the caller's work; both stay
    // valid because the join below waits for the thread.
    ThreadJob job{&work, name};
    pthread_t thread{};
    int failed = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (failed == 0) {
        // Either call's code ends up in `failed`, so a refused stack size starts no thread and is
        // reported like a failed start.
        failed = pthread_create(&thread, &attributes, run_job, &job);
    }
    pthread_attr_destroy(&attributes);
    if (failed != 0) {
        return make_error(std::strerror(failed));
    }
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace leafdock::shell
