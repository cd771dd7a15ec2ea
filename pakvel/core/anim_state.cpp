// The browser's animation view: navigation through a costume's records and
// frames.
#include "anim_state.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int walk_chore = 2;

// Shows record number `index` of the list from its first frame; pause stays
// as it was, so a paused view can be stepped through record after record.
void show(anim_view &view, int index, const record_player &play)
{
    view.current = index;
    view.frame = 0;
    view.shown = index >= 0 ? play(view.records[std::size_t(index)]) : animation_result{};
}

int index_of(const anim_view &view, int record)
{
    const auto at = std::find(view.records.begin(), view.records.end(), record);
    return at == view.records.end() ? -1 : int(at - view.records.begin());
}

// The next defined direction of the same chore, round from north to west;
// -1 when the chore has no other.
int other_direction(const anim_view &view, int step)
{
    const int record = anim_record(view);
    if (record < 0)
        return -1;
    const int chore = record / 4;
    for (int d = 1; d < 4; ++d) {
        const int direction = ((record & 3) + step * d + 4) & 3;
        const int index = index_of(view, chore * 4 + direction);
        if (index >= 0)
            return index;
    }
    return -1;
}

}   // namespace

// ---- navigation ----

void open_anim_view(anim_view &view, std::vector<int> records, const record_player &play)
{
    view.records = std::move(records);
    view.paused = false;
    int index = view.records.empty() ? -1 : 0;
    for (std::size_t i = 0; i < view.records.size(); ++i)
        if (view.records[i] / 4 == walk_chore) {
            index = int(i);
            break;
        }
    show(view, index, play);
}

bool anim_has_frames(const anim_view &view)
{
    return view.current >= 0 && view.shown.ok() && !view.shown.value.frames.empty();
}

bool anim_is_running(const anim_view &view)
{
    return !view.paused && anim_has_frames(view) && view.shown.value.frames.size() > 1;
}

int anim_next_frame(const animation &anim, int frame)
{
    const int count = int(anim.frames.size());
    if (frame + 1 < count)
        return frame + 1;
    return anim.loop_start >= 0 && anim.loop_start < count ? anim.loop_start : 0;
}

int anim_previous_frame(const animation &anim, int frame)
{
    const int count = int(anim.frames.size());
    return frame > 0 ? frame - 1 : std::max(count - 1, 0);
}

bool anim_tick(anim_view &view)
{
    if (!anim_is_running(view))
        return false;
    const int next = anim_next_frame(view.shown.value, view.frame);
    const bool changed = next != view.frame;
    view.frame = next;
    return changed;
}

int anim_record(const anim_view &view)
{
    return view.current >= 0 ? view.records[std::size_t(view.current)] : -1;
}

bool anim_view_key(anim_view &view, browse_key key, const record_player &play)
{
    switch (key) {
    case browse_key::right:
    case browse_key::left: {
        const int index = view.current + (key == browse_key::right ? 1 : -1);
        if (view.current < 0 || index < 0 || index >= int(view.records.size()))
            return false;
        show(view, index, play);
        return true;
    }
    case browse_key::up:
    case browse_key::down: {
        const int index = other_direction(view, key == browse_key::up ? 1 : -1);
        if (index < 0)
            return false;
        show(view, index, play);
        return true;
    }
    case browse_key::pause:
        if (!anim_has_frames(view))
            return false;
        view.paused = !view.paused;
        return true;
    case browse_key::step_back:
    case browse_key::step_forward: {
        if (!view.paused || !anim_has_frames(view))
            return false;
        const int frame = key == browse_key::step_forward ? anim_next_frame(view.shown.value, view.frame)
                                                          : anim_previous_frame(view.shown.value, view.frame);
        const bool changed = frame != view.frame;
        view.frame = frame;
        return changed;
    }
    default: return false;
    }
}

const char *chore_name(int chore)
{
    switch (chore) {
    case 1: return "init";
    case 2: return "walk";
    case 3: return "stand";
    case 4: return "talk start";
    case 5: return "talk stop";
    default: return "";
    }
}
