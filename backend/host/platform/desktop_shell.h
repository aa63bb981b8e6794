#pragma once
// The pieces of the desktop app (GTK window + WebKitGTK view) and the state they share. Only the app
// module includes this; the command-line modes never load GTK or WebKit.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handler.h"
#include "scan/events.h"

namespace kelvara::host {

// Runs functions on the GTK main thread in the order they were posted, from any thread. Events and the
// replies of pool commands share it, so a scan's last progress event reaches the page before its reply.
class MainQueue {
public:
    void post(std::function<void()> fn);

private:
    static gboolean drain(gpointer self);

    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    bool scheduled_ = false;
};

struct Shell {
    std::thread::id main_thread = std::this_thread::get_id();
    MainQueue queue;
    GtkWidget* window = nullptr;
    GtkWidget* column = nullptr;  // the window's content: bars on top, the view below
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

// bridge.cpp: script messages in, replies and events out.
class PageEventSink : public EventSink {
public:
    explicit PageEventSink(Shell& shell) : shell_(shell) {}
    void emit(std::string_view name, const Json& payload) override;

private:
    Shell& shell_;
};
WebKitUserContentManager* create_bridge(Shell& shell);
// Runs `source` in the top frame at the start of every load (crash recovery reloads included). The script
// belongs to `content`; the pointer serves to remove it again.
WebKitUserScript* add_document_start_script(WebKitUserContentManager* content, const char* source);

// file_choosers.cpp: the native choosers behind select_directory and select_scan_file; relaunch.cpp:
// relaunch_app.
class WindowDesktop : public Desktop {
public:
    explicit WindowDesktop(Shell& shell) : shell_(shell) {}
    Expected<std::optional<std::string>> select_directory(const std::optional<std::string>& start_folder) override;
    Expected<std::optional<std::string>> select_scan_file(bool save,
                                                          const std::optional<std::string>& default_name) override;
    std::optional<std::string> relaunch(const std::string& executable) override;

private:
    Shell& shell_;
};

// scheme.cpp: kelvara://app/ served from the embedded UI.
void register_app_scheme(WebKitWebContext* context);

// automation.cpp: lets WebKitWebDriver drive the one view.
void enable_automation(WebKitWebContext* context, Shell& shell);

// crash_recovery.cpp: what happens when the web process dies.
void install_crash_recovery(Shell& shell);

// appearance.cpp: the view follows the desktop's text scale and high contrast; `content` is the view's.
void follow_desktop_appearance(Shell& shell, WebKitUserContentManager* content);

// window.cpp: the web context, the view and the window around it.
WebKitWebContext* create_web_context();
void create_view(Shell& shell, WebKitWebContext* context, WebKitUserContentManager* content, bool automation);
void create_window(Shell& shell);

}  // namespace kelvara::host
