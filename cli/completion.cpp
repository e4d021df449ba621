// tavlen completion bash|zsh|fish: shell completion scripts made from the
// tool's own command tree (its subcommands, their options, which options
// take a value), so they cannot fall behind the tool. The build writes them
// with the tool it built and installs them beside it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"

namespace tavlen::cli {

namespace {

// What a script needs of one option.
struct OptionInfo {
    std::vector<std::string> names;  // "--port", "-p"
    std::string description;
    bool takesValue = false;
    bool isPort = false;  // values: the port forms
};

struct CommandInfo {
    std::string name;
    std::string description;
    std::vector<OptionInfo> options;
    bool positionals = false;  // takes files or other words
};

const char* const kPortForms = "file lpt1 lpt2 lpt3 com1 com2 com3 usb usb: tcp:";

std::vector<OptionInfo> OptionsOf(const CLI::App& app) {
    std::vector<OptionInfo> out;
    for (const CLI::Option* opt : app.get_options()) {
        if (!opt->nonpositional()) continue;
        OptionInfo info;
        for (const std::string& l : opt->get_lnames()) info.names.push_back("--" + l);
        for (const std::string& s : opt->get_snames()) info.names.push_back("-" + s);
        info.description = opt->get_description();
        info.takesValue = opt->get_expected_max() > 0;  // flags expect no value
        for (const std::string& l : opt->get_lnames()) info.isPort = info.isPort || l == "port";
        out.push_back(info);
    }
    return out;
}

CommandInfo Describe(const CLI::App& app) {
    CommandInfo c;
    c.name = app.get_name();
    c.description = app.get_description();
    c.options = OptionsOf(app);
    c.positionals = !app.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
    return c;
}

// Text inside single quotes of a shell word.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char ch : text) {
        if (ch == '\'') {
            out += "'\\''";
        } else {
            out += ch;
        }
    }
    return out + "'";
}

// A description inside zsh's _arguments option words: no brackets or colons.
std::string ZshText(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        if (ch == '[') {
            out += '(';
        } else if (ch == ']') {
            out += ')';
        } else if (ch == ':') {
            out += ',';
        } else if (ch == '\n') {
            out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

std::string Bash(const CommandInfo& top, const std::vector<CommandInfo>& subs) {
    std::string s = "# bash completion for tavlen (made by tavlen completion bash)\n_tavlen() {\n";
    s += "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} sub='' i\n";
    // The subcommand: the first word that is neither an option nor its value.
    s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n    case ${COMP_WORDS[i]} in\n";
    std::string topValued;
    for (const OptionInfo& o : top.options) {
        for (const std::string& n : o.names) {
            if (o.takesValue) topValued += (topValued.empty() ? "" : "|") + n;
        }
    }
    if (!topValued.empty()) s += "      " + topValued + ") ((i++)) ;;\n";
    s += "      -*) ;;\n      *) sub=${COMP_WORDS[i]}; break ;;\n    esac\n  done\n";
    const auto one = [&s](const CommandInfo& c, const std::string& label, const std::string& words) {
        s += "    " + label + ")\n      case $prev in\n";
        std::string valued;
        for (const OptionInfo& o : c.options) {
            if (!o.takesValue) continue;
            std::string names;
            for (const std::string& n : o.names) names += (names.empty() ? "" : "|") + n;
            if (o.isPort) {
                s += "        " + names + ") COMPREPLY=($(compgen -W '" + kPortForms + "' -- \"$cur\")); return ;;\n";
            } else {
                valued += (valued.empty() ? "" : "|") + names;
            }
        }
        if (!valued.empty()) s += "        " + valued + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
        s += "      esac\n";
        std::string options;
        for (const OptionInfo& o : c.options) {
            for (const std::string& n : o.names) options += (options.empty() ? "" : " ") + n;
        }
        s += "      if [[ $cur == -* ]]; then\n        COMPREPLY=($(compgen -W '" + options + "' -- \"$cur\"))\n";
        if (!words.empty()) {
            s += "      else\n        COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n";
        } else if (c.positionals) {
            s += "      else\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n";
        }
        s += "      fi\n      ;;\n";
    };
    s += "  case $sub in\n";
    std::string names;
    for (const CommandInfo& c : subs) names += (names.empty() ? "" : " ") + c.name;
    one(top, "''", names);
    for (const CommandInfo& c : subs) one(c, c.name, "");
    s += "  esac\n}\ncomplete -o filenames -o bashdefault -F _tavlen tavlen\n";
    return s;
}

std::string Zsh(const CommandInfo& top, const std::vector<CommandInfo>& subs) {
    const auto options = [](const CommandInfo& c) {
        std::string out;
        for (const OptionInfo& o : c.options) {
            for (const std::string& n : o.names) {
                std::string option = n + "[" + ZshText(o.description) + "]";
                if (o.takesValue) option += o.isPort ? std::string(":port:(") + kPortForms + ")" : ":value:_files";
                out += " \\\n    " + Quoted(option);
            }
        }
        return out;
    };
    std::string s = "#compdef tavlen\n# zsh completion for tavlen (made by tavlen completion zsh)\n_tavlen() {\n";
    s += "  local -a subcommands\n  subcommands=(\n";
    for (const CommandInfo& c : subs) s += "    " + Quoted(c.name + ":" + c.description) + "\n";
    s += "  )\n  local curcontext=$curcontext state line\n";
    s += "  _arguments -C" + options(top) + " \\\n    '1: :->subcommand' \\\n    '*:: :->arguments'\n";
    s += "  case $state in\n    subcommand) _describe subcommand subcommands ;;\n    arguments)\n";
    s += "      case $words[1] in\n";
    for (const CommandInfo& c : subs) {
        s += "        " + c.name + ") _arguments" + options(c);
        if (c.positionals) s += " \\\n    '*:file:_files'";
        s += " ;;\n";
    }
    s += "      esac\n      ;;\n  esac\n}\n_tavlen \"$@\"\n";
    return s;
}

std::string Fish(const CommandInfo& top, const std::vector<CommandInfo>& subs) {
    std::string s = "# fish completion for tavlen (made by tavlen completion fish)\ncomplete -c tavlen -f\n";
    const auto options = [&s](const CommandInfo& c, const std::string& condition) {
        for (const OptionInfo& o : c.options) {
            s += "complete -c tavlen -n " + Quoted(condition);
            for (const std::string& n : o.names)
                s += (n.rfind("--", 0) == 0 ? " -l " : " -s ") + n.substr(n.find_first_not_of('-'));
            if (o.takesValue) s += o.isPort ? std::string(" -x -a ") + Quoted(kPortForms) : " -r -F";
            s += " -d " + Quoted(o.description) + "\n";
        }
    };
    options(top, "__fish_use_subcommand");
    for (const CommandInfo& c : subs) {
        s += "complete -c tavlen -n __fish_use_subcommand -a " + c.name + " -d " + Quoted(c.description) + "\n";
    }
    for (const CommandInfo& c : subs) {
        const std::string condition = "__fish_seen_subcommand_from " + c.name;
        options(c, condition);
        if (c.positionals) s += "complete -c tavlen -n " + Quoted(condition) + " -F\n";
    }
    return s;
}

}  // namespace

Run AddCompletionCommand(CLI::App& app) {
    CLI::App* sub = app.add_subcommand("completion", "Print the bash, zsh or fish completion script of the tool");
    auto shell = std::make_shared<std::string>();
    sub->add_option("shell", *shell, "bash, zsh or fish")->required()->check(CLI::IsMember({"bash", "zsh", "fish"}));
    return [&app, shell] {
        CommandInfo top = Describe(app);
        std::vector<CommandInfo> subs;
        for (const CLI::App* s : app.get_subcommands({})) subs.push_back(Describe(*s));
        const std::string script = *shell == "bash"  ? Bash(top, subs)
                                   : *shell == "zsh" ? Zsh(top, subs)
                                                     : Fish(top, subs);
        std::fputs(script.c_str(), stdout);
        return 0;
    };
}

}  // namespace tavlen::cli
