#include "cli/batch.h"

#include <cctype>
#include <ostream>
#include <sstream>

#include "cli/script_host.h"
#include "commands/program.h"
#include "core/dialog_model.h"
#include "core/settings.h"
#include "platform/input_file.h"

namespace qdm {
namespace {

constexpr const char* kUsage =
    "usage: qdm-r4c-cli [OPTIONS] COMMAND [ARG ...] [-- COMMAND [ARG ...]] ...\n"
    "       qdm-r4c-cli [OPTIONS] --script FILE\n"
    "       qdm-r4c-cli help [COMMAND]\n"
    "options: --root DIR  --camera sim|usb  --clock real|virtual\n";

// A script is a short text; anything longer is not one (a device or a mistaken file).
constexpr long long kMaxScriptBytes = 1 << 20;

struct Invocation {
    std::string name;
    std::vector<std::string> args;
};

// Commands that only make sense without a window: they print to standard output.
struct BatchOnlyCommand {
    const char* name;
    const char* help;
    CommandResult (*run)(AppState&, std::ostream&);
};

CommandResult ShowSettings(AppState& state, std::ostream& out) {
    for (const auto& [name, value] : StoredSettingValues(state.settings, state.fits))
        out << name << " = " << value << "\n";
    return CommandResult::Done;
}

constexpr BatchOnlyCommand kBatchOnlyCommands[] = {
    {"show-settings", "prints every stored program setting as name = value", &ShowSettings},
};

const BatchOnlyCommand* FindBatchOnly(std::string_view name) {
    for (const auto& c : kBatchOnlyCommands) {
        if (name == c.name)
            return &c;
    }
    return nullptr;
}

bool IsFieldArgument(const std::string& arg) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    for (std::size_t i = 0; i < eq; ++i) {
        const auto c = static_cast<unsigned char>(arg[i]);
        if (!(std::islower(c) || std::isdigit(c) || c == '-'))
            return false;
    }
    return true;
}

std::vector<std::string> SplitLine(const std::string& line) {
    // Words split at blanks; double quotes keep blanks (and "#") inside a word; a "#" outside
    // quotes starts a comment.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool have = false;
    for (char c : line) {
        if (c == '#' && !quoted)
            break;
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
            if (have)
                words.push_back(word);
            word.clear();
            have = false;
        } else {
            word += c;
            have = true;
        }
    }
    if (have)
        words.push_back(word);
    return words;
}

// Reads the script's lines through the guarded reader: a named pipe, a device or a folder is
// refused at once, and so is a file too long to be a script. False with a reason.
bool ReadScript(const std::string& path, std::vector<Invocation>& invocations, std::string& error) {
    InputFile in(path);
    const long long length = in.ok() ? in.Length() : -1;
    if (length < 0) {
        error = "cannot read script " + path + ": not a readable plain file";
        return false;
    }
    if (length > kMaxScriptBytes) {
        error = "cannot read script " + path + ": longer than a script can be";
        return false;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    if (!in.Read(text.data(), text.size())) {
        error = "cannot read script " + path;
        return false;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        auto words = SplitLine(line);
        if (words.empty())
            continue;
        invocations.push_back({words[0], {words.begin() + 1, words.end()}});
    }
    return true;
}

// False for an unknown command.
bool PrintHelp(const CommandTable& table, AppState& state, const std::string& name,
               std::ostream& out, std::ostream& err) {
    if (name.empty()) {
        out << kUsage << "\ncommands:\n";
        for (const auto& c : table.commands()) {
            if (c.name.empty() || !c.handler)
                continue;
            out << "  " << c.name;
            if (!c.arguments.empty())
                out << " " << c.arguments;
            out << "\n";
        }
        for (const auto& c : kBatchOnlyCommands)
            out << "  " << c.name << "\n";
        return true;
    }
    if (const BatchOnlyCommand* b = FindBatchOnly(name)) {
        out << b->name << "\n  " << b->help << "\n";
        return true;
    }
    const Command* c = table.FindByName(name);
    if (c == nullptr) {
        err << "unknown command: " << name << "\n";
        return false;
    }
    out << c->name;
    if (!c->arguments.empty())
        out << " " << c->arguments;
    out << "\n  menu: " << c->menuText << "\n";
    if (!c->hint.empty())
        out << "  " << c->hint << "\n";
    if (!c->handler)
        out << "  (not available yet)\n";
    if (c->dialog) {
        auto model = c->dialog(state);
        out << "  dialog \"" << model->Caption() << "\" fields (name=value):\n";
        for (const auto& f : model->Fields()) {
            out << "    " << f.name;
            // Radio buttons are chosen by their captions in name form.
            const bool choice = !f.choices.empty();
            if (choice) {
                out << " (";
                for (std::size_t i = 0; i < f.choices.size(); ++i)
                    out << (i ? "|" : "") << CommandName(f.choices[i]);
                out << ")";
            }
            if (f.kind == DialogField::Kind::Button) {
                out << "  (a button: any value presses it)\n";
                continue;
            }
            const std::string value = model->Get(f.name);
            out << "  [" << (choice ? CommandName(value) : value) << "]\n";
        }
    }
    return true;
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ProgramOptions options;
    std::string scriptFile;
    std::size_t i = 0;
    std::string optionError;
    while (true) {
        if (!ParseProgramOptions(args, i, options, optionError)) {
            err << optionError << "\n" << kUsage;
            return 2;
        }
        if (i < args.size() && args[i] == "--script" && i + 1 < args.size()) {
            scriptFile = args[i + 1];
            i += 2;
        } else if (i < args.size() && (args[i] == "--help" || args[i] == "-h")) {
            out << kUsage;
            return 0;
        } else {
            break;
        }
    }

    std::vector<Invocation> invocations;
    if (!scriptFile.empty()) {
        std::string error;
        if (!ReadScript(scriptFile, invocations, error)) {
            err << error << "\n";
            return 2;
        }
    }
    for (; i < args.size(); ++i) {
        if (args[i] == "--")
            continue;
        Invocation inv{args[i], {}};
        while (i + 1 < args.size() && args[i + 1] != "--")
            inv.args.push_back(args[++i]);
        invocations.push_back(std::move(inv));
    }
    if (invocations.empty()) {
        err << kUsage;
        return 2;
    }

    ScriptHost host(&err);
    Program program(options, host);
    AppState& state = program.state();
    const CommandTable& table = program.commands();

    if (invocations.front().name == "help") {
        const auto& a = invocations.front().args;
        return PrintHelp(table, state, a.empty() ? std::string() : a.front(), out, err) ? 0 : 2;
    }
    for (const auto& inv : invocations) {
        if (const BatchOnlyCommand* b = FindBatchOnly(inv.name)) {
            if (!inv.args.empty()) {
                err << b->name << ": takes no arguments\n";
                return 2;
            }
            continue;
        }
        const Command* c = table.FindByName(inv.name);
        if (c == nullptr) {
            err << "unknown command: " << inv.name << "\n";
            return 2;
        }
        if (!c->handler) {
            err << inv.name << ": not available in this version\n";
            return 2;
        }
    }

    program.StartUp();
    for (const auto& inv : invocations) {
        if (const BatchOnlyCommand* b = FindBatchOnly(inv.name)) {
            host.ClearRecord();
            if (b->run(state, out) != CommandResult::Done)
                return 1;
            continue;
        }
        const Command& c = *table.FindByName(inv.name);
        std::vector<std::pair<std::string, std::string>> fields;
        for (const auto& a : inv.args) {
            if (IsFieldArgument(a)) {
                const auto eq = a.find('=');
                fields.emplace_back(a.substr(0, eq), a.substr(eq + 1));
            } else {
                host.QueueFile(a);
            }
        }
        if (!fields.empty() || c.dialog)
            host.QueueDialog(std::move(fields));
        host.ClearRecord();
        if (!table.IsEnabled(c, state)) {
            err << c.name << ": not available now\n";
            return 1;
        }
        const CommandResult result = c.handler(state);
        for (const auto& e : host.scriptErrors())
            err << c.name << ": " << e << "\n";
        const bool scriptProblem = !host.scriptErrors().empty();
        // A command refused before it asked for its file leaves the file unused: that is the
        // refusal (status 1), not a mistake in the command line. After a command that ran, a
        // file it never asked for is one.
        const bool refused = result != CommandResult::Done;
        const bool leftovers = host.unusedFiles() > 0 && !refused;
        while (host.unusedFiles() > 0) {
            auto extra = host.AskFileName({});
            if (!refused)
                err << c.name << ": unexpected argument " << extra->path << "\n";
        }
        // Fields given to a command that never opened its dialog (it stopped before) are dropped;
        // fields for a command without any dialog are a usage error.
        const bool strayFields = host.DiscardDialogs() > 0 && !c.dialog;
        if (strayFields)
            err << c.name << ": this command takes no name=value fields\n";
        if (scriptProblem || leftovers || strayFields)
            return 2;
        if (result != CommandResult::Done)
            return 1;
    }
    return 0;
}

}  // namespace qdm
