#include "cli/batch.h"

#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>

#include "cli/script_host.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "core/dialog_model.h"
#include "core/settings.h"

namespace qdm {
namespace {

constexpr const char* kUsage =
    "usage: qdm-r4c-cli [--root DIR] [--camera sim|usb] COMMAND [ARG ...] [-- COMMAND [ARG ...]] "
    "...\n"
    "       qdm-r4c-cli [--root DIR] [--camera sim|usb] --script FILE\n"
    "       qdm-r4c-cli help [COMMAND]\n";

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
    // Words split at blanks; double quotes keep blanks inside a word.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool have = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            have = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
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

void PrintHelp(const CommandTable& table, AppState& state, const std::string& name,
               std::ostream& out) {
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
        return;
    }
    if (const BatchOnlyCommand* b = FindBatchOnly(name)) {
        out << b->name << "\n  " << b->help << "\n";
        return;
    }
    const Command* c = table.FindByName(name);
    if (c == nullptr) {
        out << "unknown command: " << name << "\n";
        return;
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
}

}  // namespace

int RunBatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string rootArg;
    std::string camera = "sim";
    std::string scriptFile;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--root" && i + 1 < args.size()) {
            rootArg = args[++i];
        } else if (a.rfind("--root=", 0) == 0) {
            rootArg = a.substr(7);
        } else if (a == "--camera" && i + 1 < args.size()) {
            camera = args[++i];
        } else if (a.rfind("--camera=", 0) == 0) {
            camera = a.substr(9);
        } else if (a == "--script" && i + 1 < args.size()) {
            scriptFile = args[++i];
        } else if (a == "--help" || a == "-h") {
            out << kUsage;
            return 0;
        } else {
            break;
        }
    }
    if (camera != "sim" && camera != "usb") {
        err << "unknown camera \"" << camera << "\": use sim or usb\n" << kUsage;
        return 2;
    }

    std::vector<Invocation> invocations;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        if (!in) {
            err << "cannot read script " << scriptFile << "\n";
            return 2;
        }
        std::string line;
        while (std::getline(in, line)) {
            if (auto hash = line.find('#'); hash != std::string::npos)
                line.erase(hash);
            auto words = SplitLine(line);
            if (words.empty())
                continue;
            invocations.push_back({words[0], {words.begin() + 1, words.end()}});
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
    RealClock clock;
    AppState state(host, clock, DataRoot(DataRoot::Choose(rootArg)));
    CommandTable table = CommandTable::Build();

    if (invocations.front().name == "help") {
        const auto& a = invocations.front().args;
        PrintHelp(table, state, a.empty() ? std::string() : a.front(), out);
        return 0;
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

    StartUp(state);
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
