// tavlen batch: one label per row of a data file, from a template.
#include <memory>
#include <string>

#include "batch/run.h"
#include "commands.h"
#include "tool.h"

namespace tavlen::cli {

Run AddBatchCommand(CLI::App& app) {
    auto* sub = app.add_subcommand(
        "batch", "Print one label per data row (CSV, TSV or JSON Lines) from a JSON template (docs/batch.md)");
    // The options live on the heap because add_option keeps references to them and fills them in
    // during parsing, after this function has returned. The returned lambda shares ownership, so
    // they last until the run.
    auto o = std::make_shared<batch::Options>();
    auto onError = std::make_shared<std::string>("stop");
    // Must be set before --unsure-bytes is registered: capture_default_str() puts the value held
    // at that moment into the help text.
    o->unsureBytes = batch::kDefaultUnsureBytes;
    sub->add_option("template", o->templatePath, "The label template (JSON)")->required()->type_name("TEMPLATE");
    // Not marked required, since --check can work from the template alone; the lambda asks for it
    // in the other cases.
    sub->add_option("data", o->dataPath, "The data file, or - for standard input")->type_name("DATA");
    // Upper or lower case passes, so `--format CSV` is accepted like `csv`.
    sub->add_option("--format", o->format, "The data's format when its name does not tell: csv, tsv or jsonl")
        ->check(CLI::IsMember({"csv", "tsv", "jsonl"}, CLI::ignore_case));
    sub->add_option("--encoding", o->encoding, "The data's encoding when it is not UTF-8 (cp1252, iso-8859-1, ...)");
    AddPortOption(*sub, o->port);
    sub->add_option("--mode", o->mode,
                    "form: the template stored once as a form, each row sends its values; whole: every label "
                    "whole (default: form when every element that changes is printer-drawn)")
        ->check(CLI::IsMember({"form", "whole"}));
    sub->add_option("--from", o->from, "The first data row to print (rows count from 1, the header not counted)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 62));
    // The range starts at 1, which leaves 0 in o->to free to mean that no last row was given.
    sub->add_option("--to", o->to, "The last data row to print")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 62));
    sub->add_option("--journal", o->journal, "Record after each label the last row handed over in FILE")
        ->type_name("FILE");
    sub->add_option("--resume", o->resume, "Continue after the last row a journal records")->type_name("FILE");
    sub->add_option("--on-error", *onError, "A bad row stops the run (stop, the default) or is skipped (skip)")
        ->check(CLI::IsMember({"stop", "skip"}));
    sub->add_flag("--check", o->check, "Only check the template (and the data's header) and report every mistake");
    sub->add_flag("--dry-run", o->dryRun, "Send nothing: the virtual printer's model draws the labels");
    sub->add_option("--png-dir", o->pngDir, "With --dry-run: write label-NNNNNN.png and .json per row here")
        ->type_name("DIR");
    sub->add_option("--limit", o->limit, "With --dry-run: at most N labels")->type_name("N");
    sub->add_option("--unsure-bytes", o->unsureBytes,
                    "Over the network and to devices: the journal names the rows of the last N bytes handed over "
                    "as unsure")
        ->capture_default_str()
        ->type_name("N");
    sub->add_flag("--quiet,-q", o->quiet, "No progress bar and no summary");
    sub->add_flag("--json", o->json, "Report each label, failure and the summary as one JSON object a line");
    // Rules that tie several options together are tested here, since their values are known only
    // once parsing is over. A broken one returns kExitUsage before RunBatch is reached.
    return [o, onError, sub]() -> int {
        o->skipBadRows = *onError == "skip";
        const auto usage = [](const char* text) {
            std::fprintf(stderr, "tavlen batch: %s\nRun with --help for more information.\n", text);
            return kExitUsage;
        };
        // A limit of 0 counts as not given, so `--limit 0` passes without --dry-run.
        if (!o->dryRun && (!o->pngDir.empty() || o->limit != 0))
            return usage("--png-dir and --limit go with --dry-run");
        // A journal records rows handed over, and a dry run sends none, so it has nothing to
        // record or resume.
        if (o->dryRun && (!o->journal.empty() || !o->resume.empty())) {
            return usage("--journal and --resume do not go with --dry-run");
        }
        // `--from 5 --to 4` is refused, while `--from 5 --to 5` is a run of one row.
        if (o->to != 0 && o->to < o->from) return usage("--to is before --from");
        if (o->dataPath.empty() && !o->check) return usage("a data file (or - for standard input) is needed");
        (void)sub;
        return batch::RunBatch(*o);
    };
}

}  // namespace tavlen::cli
