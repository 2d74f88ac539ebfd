// The ladder of team sizes that kernel RLS's team policy steps along
// (filters/team/krls_team.h): from a size to the next smaller one, about
// three quarters of it (15, 11, 8, 6, 4, 3, 2), and back. Steps of a
// quarter rather than halves, so that the policy does not step past the
// fastest size by much (with 7 of 15 processors taken, halving from 15
// gave 7 and then 3 where 4 was fastest). Pure functions of their
// arguments, host-free.

#ifndef KAFMEX_FILTERS_TEAM_SIZES_H
#define KAFMEX_FILTERS_TEAM_SIZES_H

namespace {

// The next smaller team size below `size`: size * 3 / 4, rounded down; 0
// when that is not a team (fewer than two members) or not smaller.
inline int team_smaller_size(int size)
{
    const int smaller = size * 3 / 4;
    return smaller >= 2 && smaller < size ? smaller : 0;
}

// The next larger team size above `size`, at most `most`: the least size
// whose next smaller one is `size` or more, so that a step down and a step
// up return where they started; 0 when `size` is not a team or is `most`
// or more.
inline int team_larger_size(int size, int most)
{
    if (size < 2 || size >= most) {
        return 0;
    }
    int larger = size + 1;
    while (larger < most && team_smaller_size(larger) < size) {
        ++larger;
    }
    return larger;
}

} // namespace

#endif // KAFMEX_FILTERS_TEAM_SIZES_H
