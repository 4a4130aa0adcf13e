// The mail hand-off through xdg-email (see xdg_email.h).
#include "src/email_client/xdg_email.h"

#include <gio/gio.h>

#include <array>

namespace corvalinde::email_client {

namespace {

// Mail programs that xdg-email starts with the files attached.
constexpr std::array<std::string_view, 4> kAttachingPrograms = {"thunderbird", "icedove", "betterbird", "evolution"};

// The result is a view into `path` and lives no longer than its text. A text without a slash comes
// back whole, and one that ends in a slash gives an empty name.
std::string_view BaseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Where the wait of RunMailComposer stands; lives on the waiting thread's stack
// until the wait's callback has run.
struct Wait {
  bool finished = false;  // the wait's callback ran
  bool exited = false;    // the program ended and its status is known
  bool timed_out = false;
};

}  // namespace

bool TakesAttachments(std::string_view executable) {
  const std::string_view name = BaseName(executable);
  for (const auto program : kAttachingPrograms) {
    // The hyphen admits variants such as "thunderbird-esr" while "thunderbirdx", which merely
    // shares the prefix, is turned down.
    if (name == program || (name.starts_with(program) && name.substr(program.size()).starts_with("-"))) return true;
  }
  return false;
}

std::string DefaultMailProgram() {
  GAppInfo* app = g_app_info_get_default_for_uri_scheme("mailto");
  if (app == nullptr) return {};
  const char* executable = g_app_info_get_executable(app);
  // Copied before the unref, because the executable's text belongs to `app`. A null one becomes
  // the empty text, as when there is no handler.
  std::string text = executable != nullptr ? executable : "";
  g_object_unref(app);
  return text;
}

std::string XdgEmailUrl(const MailFields& fields) {
  std::string query;
  const auto add = [&query](const char* name, std::string_view value) {
    query += query.empty() ? "" : "&";
    query += name;
    query += '=';
    query += PercentEncode(value);
  };
  const std::pair<const char*, const std::string*> lists[] = {{"to", &fields.to}, {"cc", &fields.cc}, {"bcc", &fields.bcc}};
  for (const auto& [name, list] : lists) {
    // Two addresses in `to` give to=…&to=…, so the separator between recipients is never part of
    // an encoded value. A list without addresses adds no parameter.
    for (const auto& address : SplitRecipients(*list)) add(name, address);
  }
  const std::pair<const char*, const std::string*> texts[] = {{"subject", &fields.subject}, {"body", &fields.body}};
  for (const auto& [name, text] : texts) {
    const std::string_view trimmed = TrimWhiteSpace(*text);
    if (!trimmed.empty()) add(name, trimmed);
  }
  return "mailto:?" + query;
}

std::vector<std::string> XdgEmailArguments(const std::string& program, const MailFields& fields,
                                           const std::vector<fs::path>& files) {
  std::vector<std::string> argv = {program, "--utf8", XdgEmailUrl(fields)};
  for (const auto& file : files) {
    argv.emplace_back("--attach");
    argv.push_back(file.string());
  }
  return argv;
}

Status RunMailComposer(const std::vector<std::string>& argv, std::chrono::milliseconds bound) {
  std::vector<const char*> raw;
  // These pointers borrow the strings of `argv`, which must stay unchanged until the start. GLib
  // finds the end of the vector by the null pointer pushed last.
  for (const auto& arg : argv) raw.push_back(arg.c_str());
  raw.push_back(nullptr);

  // A context of this thread's own, so that the wait does not need the main loop.
  GMainContext* context = g_main_context_new();
  // The asynchronous wait reports to the context that is the thread's default when it is begun, so
  // this push has to come before g_subprocess_wait_async.
  g_main_context_push_thread_default(context);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_newv(raw.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
  Status outcome = Status::Ok();
  if (process == nullptr) {
    outcome = Status::Error(error != nullptr ? error->message : "xdg-email");
    g_clear_error(&error);
  } else {
    Wait wait;
    GCancellable* cancel = g_cancellable_new();
    g_subprocess_wait_async(
        process, cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* state = static_cast<Wait*>(data);
          state->exited = g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
          state->finished = true;
        },
        &wait);
    // The timer is attached to the same context as the wait, so one blocking iteration wakes for
    // whichever comes first. With a bound of 200 ms and a program that sleeps 3 s, the timer sets
    // timed_out and ends the first loop.
    GSource* timer = g_timeout_source_new(static_cast<guint>(bound.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) {
          static_cast<Wait*>(data)->timed_out = true;
          return G_SOURCE_REMOVE;
        },
        &wait, nullptr);
    g_source_attach(timer, context);
    while (!wait.finished && !wait.timed_out) g_main_context_iteration(context, TRUE);
    // Even at the bound the function may not return yet: the pending callback writes to `wait` on
    // this stack. Cancelling ends the wait but not the program, and the second loop runs until the
    // callback has come. A cancelled wait leaves `exited` false, so the outcome stays Ok.
    if (!wait.finished) {
      g_cancellable_cancel(cancel);
      while (!wait.finished) g_main_context_iteration(context, TRUE);
    }
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancel);
    const std::string name(BaseName(argv.front()));
    // GLib allows these status queries only once the program has ended, hence the test of `exited`
    // first. The exit status may be read only after a normal exit and the signal number only after
    // a death by signal.
    if (wait.exited && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) != 0) {
      outcome = Status::Error(name + ": code " + std::to_string(g_subprocess_get_exit_status(process)));
    } else if (wait.exited && g_subprocess_get_if_signaled(process)) {
      outcome = Status::Error(name + ": signal " + std::to_string(g_subprocess_get_term_sig(process)));
    }
    g_object_unref(process);
  }
  // Undoes the push on the same thread, and before the context's last reference here is dropped.
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return outcome;
}

}  // namespace corvalinde::email_client
