#include "plan.h"

#include <algorithm>
#include <functional>

#include "extractor/entry_names.h"
#include "platform/cp437.h"

namespace extractor {
namespace {

Outcome OutcomeOf(const ArchiveModel& model, const ArchiveMember& member) {
    if (member.kind == MemberKind::Directory) return Outcome::Directory;
    if (member.damage != MemberDamage::None) return Outcome::Damaged;
    if (member.kind == MemberKind::Link) return Outcome::Link;
    if (HostNameOf(model, member).empty()) return Outcome::NoName;
    return Outcome::Extracted;
}

// A second member of the same host name finds the first one's file there. The members to
// write are sorted by a hash of their names (with their number in its low half), and only
// those of equal hashes compared by name.
void MarkSameNames(const ArchiveModel& model, std::vector<PlannedEntry>& entries) {
    std::vector<std::uint64_t> keys;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].read) continue;
        const std::uint64_t hash = std::hash<std::string>{}(HostNameOf(model, model.members[i]));
        keys.push_back((hash << 32) | static_cast<std::uint32_t>(i));
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t first = 0; first < keys.size();) {
        std::size_t last = first + 1;
        while (last < keys.size() && keys[last] >> 32 == keys[first] >> 32) ++last;
        for (std::size_t later = first + 1; later < last; ++later) {
            PlannedEntry& entry = entries[keys[later] & 0xFFFFFFFF];
            const std::string name = HostNameOf(model, model.members[keys[later] & 0xFFFFFFFF]);
            for (std::size_t earlier = first; earlier < later; ++earlier) {
                const std::size_t before = keys[earlier] & 0xFFFFFFFF;
                if (entries[before].read && HostNameOf(model, model.members[before]) == name) {
                    entry.read = false;
                    entry.outcome = Outcome::Exists;
                    break;
                }
            }
        }
        first = last;
    }
}

// The UTF-8 text in code page 437; false when some character has no code there.
bool Cp437Form(const std::string& text, std::string& cp437) {
    cp437.clear();
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = CharacterAt(text, at);
        std::uint8_t code = 0;
        if (character.length == 0 || !platform::UnicodeToCp437(character.value, code)) return false;
        cp437 += static_cast<char>(code);
        at += character.length;
    }
    return true;
}

}  // namespace

std::string HostNameOf(const ArchiveModel& model, const ArchiveMember& member) {
    const std::string_view name = NameOf(model, member);
    // A zero byte would end the name the host is given, short of what the archive says.
    if (name.find('\0') != std::string_view::npos) return "";
    if (member.invalidName) return FlatName(ValidUtf8(name));
    return FlatName(name);
}

std::string ShownNameOf(const ArchiveModel& model, const ArchiveMember& member) {
    return Printable(NameOf(model, member));
}

std::vector<PlannedEntry> PlanEntries(const ArchiveModel& model, Mode mode) {
    std::vector<PlannedEntry> entries(model.members.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ArchiveMember& member = model.members[i];
        PlannedEntry& entry = entries[i];
        entry.outcome = OutcomeOf(model, member);
        if (mode == Mode::Test && entry.outcome != Outcome::Directory &&
            member.damage == MemberDamage::None)
            entry.outcome = Outcome::Extracted;
        entry.read = entry.outcome == Outcome::Extracted;
    }
    if (mode == Mode::Extract) MarkSameNames(model, entries);
    return entries;
}

std::vector<std::string> PasswordForms(const std::string& typed) {
    std::vector<std::string> forms{typed};
    std::string cp437;
    if (Cp437Form(typed, cp437) && cp437 != typed) forms.push_back(cp437);
    return forms;
}

}  // namespace extractor
