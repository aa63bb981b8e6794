// The page's side of the command interface: script messages in, replies and events out.
//
// What the page receives when a command fails: the promise returned by postMessage rejects with an Error
// object whose `message` is the command's error text and whose `code` is its error code
// (webkit_script_message_reply_return_error_message becomes `new Error(text)` on the JavaScript side, so
// the code travels inside that text and the page's wrapper below unpacks it; verified with WebKitGTK 2.50
// by the e2e suite).
#include <memory>
#include <string>

#include "platform/desktop_shell.h"
#include "support/page_script.h"

namespace kelvara::host {

namespace {

// WebKit hands a reply value to the page through a hash map, which scrambles the key order of every
// object (a DiskSpace arrives as {available, total}). The page's postMessage is therefore wrapped before
// any page script runs: it asks for the reply as JSON text and parses it, so results keep the order the
// back end wrote. A rejection's text is then {"error":text,"code":code}, which the wrapper turns into an
// Error with that message and code; a rejection it cannot read passes through unchanged. The patch
// goes on the prototype: the handler's own JS wrapper object is dropped and recreated after garbage
// collection, and a property set on it would silently disappear.
constexpr const char* kKeepKeyOrderScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.kelvara;
  if (!handler) return;
  const proto = Object.getPrototypeOf(handler);
  const post = proto.postMessage;
  if (typeof post !== "function") return;
  Object.defineProperty(proto, "postMessage", {
    configurable: true,
    writable: true,
    value: function postMessage(message) {
      if (message === null || typeof message !== "object" || Array.isArray(message)) return post.call(this, message);
      return post.call(this, Object.assign({}, message, { reply: "json" })).then(
        (text) => JSON.parse(text),
        (err) => {
          let failure = null;
          try {
            failure = JSON.parse(err && err.message);
          } catch (_) {}
          if (failure === null || typeof failure !== "object" || typeof failure.error !== "string") throw err;
          throw Object.assign(new Error(failure.error), { code: failure.code });
        });
    },
  });
})();)JS";

// One reply channel of the page's postMessage promise, answered exactly once on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    void reply_as_text() { as_text_ = true; }
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const CommandResult& r) {
        if (!r.has_value()) {
            const std::string text = as_text_ ? Json{{"error", r.error()}, {"code", error_code_name(r.code())}}.dump(
                                                    -1, ' ', false, Json::error_handler_t::replace)
                                              : r.error();
            webkit_script_message_reply_return_error_message(reply_, text.c_str());
            return;
        }
        const std::string json = r.value().dump(-1, ' ', false, Json::error_handler_t::replace);
        JSCValue* value =
            as_text_ ? jsc_value_new_string(context_, json.c_str()) : jsc_value_new_from_json(context_, json.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool as_text_ = false;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));

    // Only the app's own page may run commands: anything else the view might show (an error page, a
    // document that slipped past the navigation policy) gets no access to the user's files.
    const char* shown = shell->view ? webkit_web_view_get_uri(shell->view) : nullptr;
    if (shown == nullptr || !is_app_uri(shown)) {
        pending->answer(CommandResult::failure(ErrorCode::BadRequest, std::string(kErrForeignOrigin)));
        return TRUE;
    }

    Json request;
    if (gchar* text = jsc_value_to_json(message, 0)) {
        request = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        pending->answer(CommandResult::failure(ErrorCode::BadRequest,
                                               "Malformed command message: expected {cmd: string, args: object}"));
        return TRUE;
    }
    if (request.contains("reply") && request["reply"] == "json") pending->reply_as_text();
    const Json args = request.contains("args") ? request["args"] : Json(nullptr);
    shell->handler->handle(request["cmd"].get<std::string>(), args, [shell, pending](CommandResult r) {
        shell->on_main([pending, r = std::move(r)] { pending->answer(r); });
    });
    return TRUE;
}

}  // namespace

void MainQueue::post(std::function<void()> fn) {
    bool schedule = false;
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(fn));
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
}

gboolean MainQueue::drain(gpointer self) {
    auto* q = static_cast<MainQueue*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(q->mu_);
        batch.swap(q->queue_);
        q->scheduled_ = false;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
}

void PageEventSink::emit(std::string_view name, const Json& payload) {
    // Serialised on the sender's thread; only the hand-over to the view happens on the main thread.
    auto script = std::make_shared<std::string>(event_script(name, payload));
    shell_.queue.post([this, script] {
        if (shell_.view == nullptr) return;
        const char* shown = webkit_web_view_get_uri(shell_.view);
        if (shown == nullptr || !is_app_uri(shown)) return;
        webkit_web_view_evaluate_javascript(shell_.view, script->c_str(), static_cast<gssize>(script->size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

WebKitUserScript* add_document_start_script(WebKitUserContentManager* content, const char* source) {
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    return script;
}

WebKitUserContentManager* create_bridge(Shell& shell) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_document_start_script(content, kKeepKeyOrderScript);
    const std::string signal = "script-message-with-reply-received::" + std::string(kBridgeName);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kBridgeName).c_str(),
                                                                           nullptr);
    return content;
}

}  // namespace kelvara::host
