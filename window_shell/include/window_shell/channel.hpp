#pragma once

// A page command as the page-command channel hands it to a program or a facility.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "window_shell/access.hpp"
#include "window_shell/error.hpp"

namespace window_shell {

class Application;

// The page's arguments: JSON (normally an object) or raw bytes.
using InvokeBody = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Resolves the page's promise with the value, or rejects it with the error value.
using InvokeResponse = std::expected<nlohmann::json, nlohmann::json>;

// Where the answer goes. Answers after the first are ignored. Thread-safe: a facility may answer
// from a worker thread; the channel carries the answer to the page on the main thread.
class Responder {
  public:
    virtual ~Responder() = default;
    virtual void respond(InvokeResponse response) = 0;
};

// One page call, handed to the program's page-command callback or to a facility on the main
// thread. command() is the shell command's name, or for a facility the command name after "|".
class Invocation {
  public:
    Invocation(std::string command, InvokeBody body, Application& app,
               std::shared_ptr<Responder> responder, std::vector<const AccessGrant*> grants);
    Invocation(Invocation&&) noexcept;
    Invocation& operator=(Invocation&&) = delete;
    ~Invocation();

    const std::string& command() const { return command_; }
    const InvokeBody& body() const { return body_; }
    Application& app() const { return *app_; }
    const std::vector<const AccessGrant*>& grants() const { return grants_; }

    // The argument `key` as a string, or the channel's argument error:
    // "invalid args `{key}` for command `{command}`: {reason}".
    Result<std::string> string_argument(std::string_view key) const;

    // The first answer goes to the page; later ones, and answers of a moved-from invocation, are
    // ignored.
    void resolve(nlohmann::json value);
    void reject(nlohmann::json value);
    // Whether this invocation can no longer answer: it has answered, was moved from, or gave its
    // responder away.
    bool answered() const;

    // The responder, for a facility that answers later, possibly from another thread. The
    // invocation counts as answered from then on: the holder of the responder answers.
    std::shared_ptr<Responder> take_responder();

  private:
    std::string command_;
    InvokeBody body_;
    Application* app_;
    std::shared_ptr<Responder> responder_;
    std::vector<const AccessGrant*> grants_;
    bool answered_ = false;
};

}  // namespace window_shell
