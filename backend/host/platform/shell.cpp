// What the page receives when a command fails: the promise returned by postMessage rejects with an Error
// object whose `message` is the command's error text (webkit_script_message_reply_return_error_message
// becomes `new Error(text)` on the JavaScript side; verified with WebKitGTK 2.50 by the e2e suite).
#include "platform/shell.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_env.h"
#include "commands.h"
#include "embedded_assets.h"
#include "page_script.h"
#include "platform/gio_actions.h"
#include "platform/menu.h"
#include "task_pool.h"
#include "updates/service.h"

namespace kelvara::host {

namespace {

// Everything the page loads must come from the executable. Inline styles stay allowed because the UI sets
// style attributes; scripts only from the app itself.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; media-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'; worker-src 'self'";

// WebKit hands a reply value to the page through a hash map, which scrambles the key order of every
// object (a DiskSpace arrives as {available, total}). The page's postMessage is therefore wrapped before
// any page script runs: it asks for the reply as JSON text and parses it, so results keep the order the
// back end wrote. Rejections pass through unchanged (an Error whose message is the error text). The patch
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
      return post.call(this, Object.assign({}, message, { reply: "json" })).then((text) => JSON.parse(text));
    },
  });
})();)JS";

// Runs functions on the GTK main thread in the order they were posted, from any thread. Events and the
// replies of pool commands share it, so a scan's last progress event reaches the page before its reply.
class MainQueue {
public:
    void post(std::function<void()> fn) {
        bool schedule = false;
        {
            std::lock_guard lock(mu_);
            queue_.push_back(std::move(fn));
            schedule = !scheduled_;
            scheduled_ = true;
        }
        if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }

private:
    static gboolean drain(gpointer self) {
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

    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

struct Shell;

class PageEventSink : public EventSink {
public:
    explicit PageEventSink(Shell& shell) : shell_(shell) {}
    void emit(std::string_view name, const Json& payload) override;

private:
    Shell& shell_;
};

class ShellDesktop : public Desktop {
public:
    explicit ShellDesktop(Shell& shell) : shell_(shell) {}
    std::optional<std::string> select_directory(const std::optional<std::string>& start_folder) override;
    std::optional<std::string> relaunch(const std::string& executable) override;

private:
    Shell& shell_;
};

struct Shell {
    std::thread::id main_thread = std::this_thread::get_id();
    MainQueue queue;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    CommandHandler* handler = nullptr;
    std::vector<std::string> arguments;  // what this process was started with, after the program name

    void on_main(std::function<void()> fn) {
        if (std::this_thread::get_id() == main_thread) {
            fn();
        } else {
            queue.post(std::move(fn));
        }
    }
};

void PageEventSink::emit(std::string_view name, const Json& payload) {
    // Serialised on the sender's thread; only the hand-over to the view happens on the main thread.
    auto script = std::make_shared<std::string>(event_script(name, payload));
    shell_.queue.post([this, script] {
        if (shell_.view == nullptr) return;
        webkit_web_view_evaluate_javascript(shell_.view, script->c_str(), static_cast<gssize>(script->size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

struct PickerState {
    std::promise<std::optional<std::string>> result;
};

void on_picker_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PickerState> state(static_cast<PickerState*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = lossy_utf8(name);
            g_free(name);
        }
    }
    state->result.set_value(std::move(chosen));
    g_object_unref(dialog);
}

std::optional<std::string> ShellDesktop::select_directory(const std::optional<std::string>& start_folder) {
    auto* state = new PickerState;
    auto future = state->result.get_future();
    shell_.queue.post([this, state, start_folder] {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            "Select Folder to Scan", GTK_WINDOW(shell_.window), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr,
            nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        // Opening in a real folder (not "Recent") is what makes a typed path work.
        const std::string folder = start_folder ? *start_folder : std::string(g_get_home_dir());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
        g_signal_connect(dialog, "response", G_CALLBACK(on_picker_response), state);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return future.get();
}

std::optional<std::string> ShellDesktop::relaunch(const std::string& executable) {
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(executable.c_str()));
    for (auto& a : shell_.arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        std::string text = "Failed to relaunch: " + std::string(error ? error->message : "unknown error");
        g_clear_error(&error);
        return text;
    }
    // Closing the window ends this process the usual way (see run_app) once the reply is on its way.
    shell_.queue.post([this] {
        if (shell_.window) gtk_widget_destroy(shell_.window);
    });
    return std::nullopt;
}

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
            webkit_script_message_reply_return_error_message(reply_, r.error().c_str());
            return;
        }
        const std::string json = r.value().dump(-1, ' ', false, Json::error_handler_t::replace);
        JSCValue* value = as_text_ ? jsc_value_new_string(context_, json.c_str())
                                   : jsc_value_new_from_json(context_, json.c_str());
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

    Json request;
    if (gchar* text = jsc_value_to_json(message, 0)) {
        request = Json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        pending->answer(CommandResult::failure("Malformed command message: expected {cmd: string, args: object}"));
        return TRUE;
    }
    if (request.contains("reply") && request["reply"] == "json") pending->reply_as_text();
    const Json args = request.contains("args") ? request["args"] : Json(nullptr);
    shell->handler->handle(request["cmd"].get<std::string>(), args, [shell, pending](CommandResult r) {
        shell->on_main([pending, r = std::move(r)] { pending->answer(r); });
    });
    return TRUE;
}

void respond(WebKitURISchemeRequest* request, guint status, const char* reason, const char* content_type,
             std::string body) {
    const gsize size = body.size();
    auto* heap = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                       [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The headers replace what set_content_type said, so the type goes here too (style sheets and module
    // scripts are refused without it).
    std::string type = content_type;
    if (type.starts_with("text/")) type += "; charset=utf-8";
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto path = asset_path_of(uri ? uri : "");
    const EmbeddedAsset* asset = path ? find_asset(ui_assets(), *path) : nullptr;
    if (asset == nullptr) {
        respond(request, 404, "Not Found", "text/plain", "Not found");
        return;
    }
    auto body = decompress(*asset);
    if (!body) {
        respond(request, 500, "Internal Server Error", "text/plain", "Corrupt embedded file");
        return;
    }
    respond(request, 200, "OK", std::string(asset->content_type).c_str(), std::move(*body));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                std::cerr << "kelvara: refused navigation to " << (uri ? uri : "(none)") << "\n";
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

void on_view_close(WebKitWebView*, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->window) gtk_widget_destroy(shell->window);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    std::cerr << "kelvara: the web process ended (reason " << static_cast<int>(reason) << "); reloading\n";
    webkit_web_view_reload(view);
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_application_info_set_version(info, 2026, 7, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

void set_window_icons() {
    GList* icons = nullptr;
    for (const auto& asset : icon_assets()) {
        if (asset.data == nullptr || asset.content_type != "image/png") continue;
        auto png = decompress(asset);
        if (!png) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr)) {
            if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) icons = g_list_append(icons, g_object_ref(pb));
        }
        g_object_unref(loader);
    }
    if (icons != nullptr) {
        gtk_window_set_default_icon_list(icons);
        g_list_free_full(icons, g_object_unref);
    }
}

std::string user_dir(const char* base) {
    gchar* dir = g_build_filename(base, "kelvara", nullptr);
    std::string out(dir);
    g_free(dir);
    return out;
}

enum class ContextResult { Ok, Failed, NoThread };

ContextResult run_with_big_stack(bool (*build)()) {
    struct Job {
        bool (*build)();
        bool ok = false;
    } job{build};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    const int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->ok = j->build();
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return ContextResult::NoThread;
    pthread_join(thread, nullptr);
    return job.ok ? ContextResult::Ok : ContextResult::Failed;
}

}  // namespace

int run_app(const ShellOptions& options) {
    g_set_prgname("kelvara");
    g_set_application_name(std::string(kProductName).c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        std::cerr << "kelvara: running the application failed: cannot open the display\n";
        return 1;
    }

    // Crash reporting would start here, before anything else.

    // State containers and the command handler exist before the page can send anything.
    Shell shell;
    shell.arguments = options.arguments;
    AppMenuState menu_state;
    ScanResultState scan_state;
    PageEventSink events(shell);
    GioTrash trash;
    ShellDesktop desktop(shell);
    CommandEnv env{scan_state, events, trash, &desktop, &menu_state};
    CommandRegistry registry;
    register_core_commands(registry);

    // The static context (the command table above, the embedded entry document) is checked once on a
    // short-lived thread with an 8 MiB stack, as the start-up order prescribes.
    switch (run_with_big_stack([] { return find_asset(ui_assets(), "index.html") != nullptr &&
                                           decompress(*find_asset(ui_assets(), "index.html")).has_value(); })) {
        case ContextResult::NoThread:
            std::cerr << "kelvara: unable to create thread with 8MiB stack\n";
            return 1;
        case ContextResult::Failed:
            std::cerr << "kelvara: creating the generated application context failed\n";
            return 101;
        case ContextResult::Ok:
            break;
    }
    TaskPool pool;
    CommandHandler handler(registry, env, pool);
    shell.handler = &handler;

    // localStorage and the rest of the page's data live in a folder of our own, not WebKit's default.
    const std::string data_dir = user_dir(g_get_user_data_dir());
    const std::string cache_dir = user_dir(g_get_user_cache_dir());
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_register_uri_scheme(context, "kelvara", on_app_scheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "kelvara");
    if (options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* order_keeper = webkit_user_script_new(
        kKeepKeyOrderScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, order_keeper);
    webkit_user_script_unref(order_keeper);
    const std::string signal = "script-message-with-reply-received::" + std::string(kBridgeName);
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &shell);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, std::string(kBridgeName).c_str(),
                                                                           nullptr);

    WebKitSettings* settings = webkit_settings_new();
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    if (const char* c = g_getenv("KELVARA_WEB_CONSOLE"); c && *c == '1') {
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }

    shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(shell.view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(shell.view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);

    set_window_icons();
    shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(shell.window, std::string(kMainWindowLabel).c_str());
    gtk_window_set_title(GTK_WINDOW(shell.window), std::string(kProductName).c_str());
    gtk_window_set_default_size(GTK_WINDOW(shell.window), kWindowWidth, kWindowHeight);
    GdkGeometry hints{};
    hints.min_width = kWindowWidth;
    hints.min_height = kWindowHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(shell.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_widget_set_size_request(GTK_WIDGET(shell.view), kWindowWidth, kWindowHeight);
    // The menu bar goes above the view, so the page keeps the full minimum size below it.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(column), GTK_WIDGET(shell.view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(shell.window), column);
    keep_field_keys_in_fields(GTK_WINDOW(shell.window), shell.view, content);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         static_cast<Shell*>(data)->view = nullptr;
                         gtk_main_quit();
                     }),
                     &shell);

    webkit_web_view_load_uri(shell.view, (std::string(kAppOrigin) + "/index.html").c_str());
    gtk_widget_show_all(shell.window);
    gtk_widget_grab_focus(GTK_WIDGET(shell.view));

    // Start-up hook: the update service, then the menu.
    updates::UpdateService update_service(updates::default_update_config());
    env.updates = &update_service;
    register_update_commands(registry);
    GtkWidget* bar = build_menu_bar(GTK_WINDOW(shell.window), menu_state, events);
    gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);

    gtk_main();

    // The window is gone: stop a running walk and leave without waiting for pool threads that may still be
    // blocked on the walk or on a folder picker that can no longer answer.
    cancel_scan();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace kelvara::host
