/*
 * Implements the "resources" command group over the session's list of check resources. Each
 * changing command works on a copy of the list, checks it, and hands it to Apply. Apply installs
 * the list and derives the document's active check set again only when CheckGroupApplies accepts
 * the whole list, so a refused change leaves the session untouched. Row numbers are 1-based as
 * "resources list" prints them, and ParseRowNumber(s) turn them into 0-based indices.
 */
#include "app/cli/ResourceCommands.h"

#include "app/cli/ResourceTest.h"
#include "app/cli/RowArguments.h"
#include "app/cli/TerminalText.h"
#include "core/FieldChecks.h"
#include "core/TextFormat.h"

#include <memory>
#include <optional>
#include <ostream>
#include <set>

namespace tessival::cli {

namespace {

// CLI11 fills one instance per command. url and verifyString are optional so that "edit" can tell
// a missing option from an empty one.
struct ResourceArguments {
    std::string row;
    std::vector<std::string> rows;
    std::optional<std::string> url;
    std::optional<std::string> verifyString;
    std::string caBundle;
};

// The options dialog's rule: the list takes effect only with an active resource per scheme.
int Apply(CliSession& session, std::vector<CheckResource> resources)
{
    if (!CheckGroupApplies(resources))
        return Fail(session, "the http://, https:// and ftp:// verify pages each need an active "
                             "resource (see \"resources use\"); nothing was changed");
    session.state.checkResources = std::move(resources);
    // The check options are passed back unchanged; only the active set derived from the new list
    // is new.
    session.state.doc.SetCheckOptions(session.state.doc.GetCheckOptions(),
                                      DeriveActiveCheckSet(session.state.checkResources));
    return kExitOk;
}

// The resource dialog's checks on OK; nothing when they refuse (after saying why).
std::optional<CheckResource> Checked(CliSession& session, CheckResource resource)
{
    // Only the URL is trimmed; the verify string is kept as typed, surrounding spaces included.
    resource.verifyUrl = std::string(Trimmed(resource.verifyUrl));
    if (resource.verifyUrl.empty() || resource.verifyString.empty()) {
        Fail(session, "a check resource needs a verify URL and a verify string");
        return std::nullopt;
    }
    for (const auto& [text, limit] : {std::pair{&resource.verifyUrl, kMaxVerifyUrlLength},
                                      std::pair{&resource.verifyString, kMaxVerifyStringLength}}) {
        // Lengths are checked on the trimmed URL before NormaliseCheckUrl runs, so the stored URL
        // is the normalised one, not the one measured.
        if (const auto refusal = CheckMaxLength(*text, limit)) {
            Fail(session, *refusal);
            return std::nullopt;
        }
    }
    resource.verifyUrl = NormaliseCheckUrl(resource.verifyUrl);
    return resource;
}

std::optional<std::size_t> Row(CliSession& session, const std::string& text)
{
    // Yields the 0-based index, or nothing for text outside 1 to the row count, in which case the
    // failure message is printed here.
    const auto row = ParseRowNumber(text, session.state.checkResources.size());
    if (!row)
        Fail(session, text + ": no such check resource (see \"resources list\")");
    return row;
}

int Add(CliSession& session, const ResourceArguments& arguments)
{
    // A new resource starts with active 0. Apply may still refuse the list if some scheme lacks an
    // active resource.
    const auto resource = Checked(session, {*arguments.url, *arguments.verifyString, 0});
    if (!resource)
        return kExitFailure;
    auto resources = session.state.checkResources;
    resources.push_back(*resource);
    // The list's new size is the new resource's 1-based row, as "resources list" would show it.
    const std::size_t row = resources.size();
    if (const int result = Apply(session, std::move(resources)); result != kExitOk)
        return result;
    session.out << "added check resource " << row << ": " << VisibleText(resource->verifyUrl)
                << " (not active; \"resources use " << row << "\" makes it its scheme's)\n";
    return kExitOk;
}

int Edit(CliSession& session, const ResourceArguments& arguments)
{
    const auto row = Row(session, arguments.row);
    if (!row)
        return kExitFailure;
    auto resources = session.state.checkResources;
    CheckResource edited = resources[*row];
    // A missing --url or --string keeps the old value, so "edit 2 --string ok" changes only the
    // string yet still runs Checked on both fields.
    edited.verifyUrl = arguments.url.value_or(edited.verifyUrl);
    edited.verifyString = arguments.verifyString.value_or(edited.verifyString);
    const auto resource = Checked(session, edited);
    if (!resource)
        return kExitFailure;
    resources[*row] = *resource;
    return Apply(session, std::move(resources));
}

int Delete(CliSession& session, const ResourceArguments& arguments)
{
    const auto rows = ParseRowNumbers(arguments.rows, session.state.checkResources.size());
    // One bad row number refuses the whole delete, and nothing is removed.
    if (!rows)
        return Fail(session, "Delete Check Resource Error!");
    auto resources = session.state.checkResources;
    // Rows come sorted from high to low without repeats, so each erase leaves the lower rows in
    // place: "delete 2 4 2" erases index 3, then index 1.
    for (const std::size_t row : *rows)
        resources.erase(resources.begin() + static_cast<std::ptrdiff_t>(row));
    return Apply(session, std::move(resources));
}

int Use(CliSession& session, const ResourceArguments& arguments)
{
    const auto row = Row(session, arguments.row);
    if (!row)
        return kExitFailure;
    auto resources = session.state.checkResources;
    resources[*row].active = 1;
    ApplyExclusiveTick(resources, *row);
    // The URL is copied here because the list is moved into Apply next.
    const std::string url = resources[*row].verifyUrl;
    if (const int result = Apply(session, std::move(resources)); result != kExitOk)
        return result;
    // The 0-based index is turned back into the row number the user typed.
    session.out << "check resource " << *row + 1
                << " is the active one of its scheme: " << VisibleText(url) << '\n';
    return kExitOk;
}

int List(CliSession& session)
{
    std::vector<std::vector<std::string>> rows;
    for (const CheckResource& resource : session.state.checkResources)
        rows.push_back(
            {resource.active ? "[x]" : "[ ]", resource.verifyUrl, resource.verifyString});
    WriteTextTable(session.out, {"", "Verify URL", "Verify String"}, rows);
    return kExitOk;
}

int Test(CliSession& session, const ResourceArguments& arguments)
{
    const auto caBundle = CaBundleOption(session, arguments.caBundle);
    if (!caBundle)
        return kExitFailure;
    const auto& resources = session.state.checkResources;
    // tests[i] belongs to resources[i], since TestResources yields one result per resource, in
    // order.
    const std::set<std::string> needed = VerifySchemesTheListNeeds(session);
    const auto tests = TestResources(resources, session.state.doc.GetCheckOptions(),
                                     TrustedCaFile(session, *caBundle));
    std::vector<std::vector<std::string>> rows;
    bool activeFailed = false;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const ResourceTest& test = tests[i];
        std::string result = !test.reachable         ? "unreachable: " + test.why
                             : !test.stringLookedFor ? "reachable (no verify string is "
                                                       "looked for on ftp:// pages)"
                             : test.holdsString      ? "reachable, holds its verify string"
                                                     : "reachable, but without its verify string";
        const bool used = needed.contains(VerifyScheme(test.url));
        // An active page whose scheme no entry needs is only noted and cannot make the command
        // fail.
        if (resources[i].active && !used)
            result += " (no entry of the list is checked against it)";
        // Only an active, needed page that fails sets the failure. Inactive pages are reported but
        // never fail the command.
        activeFailed |= resources[i].active && used && !test.Passed();
        rows.push_back(
            {resources[i].active ? "[x]" : "[ ]", VisibleText(test.url), VisibleText(result)});
    }
    WriteTextTable(session.out, {"", "Verify URL", "Direct fetch"}, rows);
    return activeFailed ? Fail(session, "an active verify page fails; every check of its proxy "
                                        "types would fail too")
                        : kExitOk;
}

} // namespace

void DefineResourceCommands(CommandSet& commands)
{
    CLI::App& group =
        commands.Group(commands.Root(), "resources", "keep the check resources (verify pages)");
    commands.Command(group, "list", "show the check resources; [x] marks the active ones",
                     StateUse::Reads, List);

    // Each command gets its own ResourceArguments. CLI11 fills it while parsing, and the shared
    // pointer captured by the callback keeps it alive until the callback reads it.
    auto a = std::make_shared<ResourceArguments>();
    CLI::App& add = commands.Command(group, "add", "add a check resource (not active)",
                                     StateUse::Changes, [a](CliSession& s) { return Add(s, *a); });
    add.add_option("URL", a->url, "the verify page (http://, https:// or ftp://)")->required();
    add.add_option("STRING", a->verifyString, "text the page's answer must hold")->required();

    auto e = std::make_shared<ResourceArguments>();
    CLI::App& edit = commands.Command(group, "edit", "change a check resource", StateUse::Changes,
                                      [e](CliSession& s) { return Edit(s, *e); });
    edit.add_option("ROW", e->row, "its number in \"resources list\"")->required();
    edit.add_option("--url", e->url, "a new verify page");
    edit.add_option("--string", e->verifyString, "a new verify string");

    auto d = std::make_shared<ResourceArguments>();
    commands
        .Command(group, "delete", "delete check resources", StateUse::Changes,
                 [d](CliSession& s) { return Delete(s, *d); })
        .add_option("ROW", d->rows, "their numbers in \"resources list\"")
        ->required();

    auto u = std::make_shared<ResourceArguments>();
    commands
        .Command(group, "use", "make a resource the active one of its scheme", StateUse::Changes,
                 [u](CliSession& s) { return Use(s, *u); })
        .add_option("ROW", u->row, "its number in \"resources list\"")
        ->required();

    auto t = std::make_shared<ResourceArguments>();
    commands
        .Command(group, "test",
                 "fetch each verify page directly and say whether it holds its verify string; "
                 "fails when an active page that the list's entries are checked against fails",
                 StateUse::Reads, [t](CliSession& s) { return Test(s, *t); })
        .add_option("--ca-bundle", t->caBundle,
                    "PEM file of authorities trusted beside the system's for https pages "
                    "(overrides the option check.ca-file)");
}

} // namespace tessival::cli
