# The styles in which every committed picture's page is pinned (tools/page-checksums) and compared
# with the Windows build's (tools/windows-check): the classic command line's style words (none, b,
# white), then the option command line's classic markup, its defaults (-q, filled), fitted to 7
# columns with the digits alone, filled on a background of its own, and fitted to the window.
# Sourced by both, so that they check the same pages.
# shellcheck disable=SC2034
page_styles=("" b white "-q --markup=classic" "-q --markup=classic -w 7" -q "-q -w 7 --no-fill"
  "-q -w 7 --fill --background=#336699 --no-widening" "-q --fit-window")
