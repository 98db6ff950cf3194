// Listing an archive from its model: a row for each member (size, method, date, time, name) and
// the totals. No member is read.
#include <cstdio>
#include <ctime>

#include "extractor/archive_model.h"
#include "extractor/entry_names.h"
#include "extractor/extractor.h"
#include "extractor/report.h"
#include "plan.h"

namespace extractor {
namespace {

// "  1234  deflate  2024-05-01 13:45  dir/a.txt": one member of the listing.
std::string ListingRow(const ArchiveMember& member, const std::string& method,
                       const std::string& name) {
    // Stays blank when the member has no time or it cannot be converted, so the name keeps its
    // column.
    char date[32] = "                ";
    std::tm local{};
    const auto modified = static_cast<std::time_t>(member.modified);
    if (member.haveTime && localtime_r(&modified, &local) != nullptr)
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
    // Holds only the fixed columns; the name is appended outside it, so a long one is not cut.
    char row[96];
    std::snprintf(row, sizeof row, "%12llu  %-9s  %-16s  ",
                  static_cast<unsigned long long>(member.size), method.c_str(), date);
    return row + name;
}

// The method as the listing shows it: its name, or its number when it has none.
std::string ShortMethodName(std::int32_t method) {
    const std::string named = MethodName(method);
    const std::size_t open = named.find('(');
    // Takes what lies between the first parenthesis and the last character, assumed to be the
    // closing one: for "x (abc)", open is 2 and the size 7, giving 3 characters from position 3,
    // "abc".
    return open == std::string::npos ? named : named.substr(open + 1, named.size() - open - 2);
}

}  // namespace

// Prints the table straight from the model and turns the damage found there into the exit code. A
// model that failed to read gives one line and no table.
int List(const Request& request) {
    const auto print = [&](const std::string& line) {
        // Without a printLine callback the lines are dropped, yet the result is still worked out.
        if (request.printLine) request.printLine(line);
    };
    ArchiveModel model = ReadArchiveModel(request.archivePath);
    if (model.failure != ModelFailure::None) {
        // Goes to the error callback when there is one, otherwise among the ordinary lines.
        const std::string line = ModelFailureLine(model, Printable(request.archivePath));
        if (request.printError)
            request.printError(line);
        else
            print(line);
        return kArchiveUnusable;
    }
    print("        Size  Method     Date       Time   Name");
    print("------------  ---------  ----------------  ----");
    std::uint64_t total = 0;
    bool anyEncrypted = false;
    std::size_t damaged = 0;
    for (const ArchiveMember& member : model.members) {
        const std::string name = ShownNameOf(model, member);
        if (member.damage != MemberDamage::None) {
            print("Damaged: " + name + " (" + MemberDamageText(member.damage) + ")");
            ++damaged;
            // A damaged member gets its own line instead of a row and adds nothing to the total
            // size, though it still counts among the entries below.
            continue;
        }
        total += member.size;
        const bool encrypted = member.encryption != Encryption::None;
        anyEncrypted = anyEncrypted || encrypted;
        // The star after the method marks an encrypted member and is explained under the totals.
        print(ListingRow(member, ShortMethodName(member.method) + (encrypted ? "*" : ""), name));
    }
    // Taken before the model is closed, since the totals and the result below still need it.
    const std::size_t count = model.members.size();
    CloseModel(model);
    print("------------                                 ----");
    char totals[64];
    std::snprintf(totals, sizeof totals, "%12llu  ", static_cast<unsigned long long>(total));
    print(totals + std::string(31, ' ') + std::to_string(count) +
          (count == 1 ? " entry" : " entries"));
    if (anyEncrypted) print("* encrypted");
    if (damaged == 0) return kAllExtracted;
    // With 3 members, 1 damaged gives kSomeNotExtracted and 3 give kArchiveUnusable. An archive
    // without members has none damaged and has already returned kAllExtracted.
    return damaged < count ? kSomeNotExtracted : kArchiveUnusable;
}

}  // namespace extractor
