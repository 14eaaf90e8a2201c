#!/bin/bash
# Velmuro1 used as a person uses it, on a private X server (Xvfb) with a
# private D-Bus session and the GSettings keyfile store in a temporary
# configuration folder: the window is checked from outside (title, class,
# size hints, place, a screenshot against the layout), a folder is typed and
# Enter pressed, and the wallpaper is read back with gsettings.
#
#   velmuro1_xvfb_test.sh window PROGRAM OUTDIR   the window, at scale 1 and 2
#   velmuro1_xvfb_test.sh wayland PROGRAM OUTDIR  starts on a Wayland compositor
#   velmuro1_xvfb_test.sh no-display PROGRAM      without any display
#
# Screenshots are left in OUTDIR. Needs Xvfb, xdotool, xprop, xwininfo,
# xdpyinfo, xwd, ImageMagick's convert, fc-match, dbus-run-session, gsettings
# and the GNOME desktop schemas; for Wayland, weston.

# shellcheck disable=SC2015  # "A && B || fail" is meant: fail when either test fails
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
note() { echo "-- $*"; }

# Ends the processes this script started, newest first, then removes the
# sandbox. Runs on every exit; `set -e` must not cut it short.
started=()
cleanup() {
  set +e
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null
    wait "${started[i]}" 2>/dev/null
  done
  [ -z "${sandbox:-}" ] || rm -rf "$sandbox"
}
trap cleanup EXIT

# The sandbox: home, configuration and runtime folders of our own.
make_sandbox() {
  sandbox=$(mktemp -d /tmp/velmuro1-xvfb.XXXXXX)
  mkdir -p "$sandbox/home" "$sandbox/config" "$sandbox/runtime" "$sandbox/pictures" "$sandbox/empty"
  chmod 700 "$sandbox/runtime"
  export HOME=$sandbox/home XDG_CONFIG_HOME=$sandbox/config XDG_RUNTIME_DIR=$sandbox/runtime
  export GSETTINGS_BACKEND=keyfile XDG_CURRENT_DESKTOP=GNOME
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_FONT_DPI
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
}

# --- without a display -----------------------------------------------------

no_display() {
  local program=$1
  make_sandbox
  local dead_x=4242
  while [ -e "/tmp/.X11-unix/X$dead_x" ]; do dead_x=$((dead_x + 1)); done

  # name | environment given to the program
  local cases=(
    "nothing named|"
    "an X server that does not answer|DISPLAY=:$dead_x"
    "a Wayland socket that does not answer|WAYLAND_DISPLAY=$sandbox/runtime/wayland-dead"
    "both named, neither answers|DISPLAY=:$dead_x WAYLAND_DISPLAY=wayland-dead"
  )
  local entry name vars status
  for entry in "${cases[@]}"; do
    name=${entry%%|*}
    vars=${entry#*|}
    status=0
    # shellcheck disable=SC2086  # vars is a list of NAME=VALUE words
    env -u DISPLAY $vars timeout 20 "$program" >"$sandbox/out" 2>"$sandbox/err" || status=$?
    [ "$status" -eq 1 ] || fail "$name: exit status $status, expected 1; stderr: $(cat "$sandbox/err")"
    [ "$(wc -l <"$sandbox/err")" -eq 1 ] || fail "$name: expected one line on stderr, got: $(cat "$sandbox/err")"
    grep -q '^Velmuro1: no graphical display' "$sandbox/err" || fail "$name: unclear message: $(cat "$sandbox/err")"
    [ ! -s "$sandbox/out" ] || fail "$name: wrote to stdout: $(cat "$sandbox/out")"
    note "ok: $name: $(cat "$sandbox/err")"
  done
}

# --- on a Wayland compositor ------------------------------------------------

# Weston without a screen, and the program on it with no X server to fall
# back to: it must come up natively, stay up and be seen. The compositor
# places the window and the toolkit draws its frame, so place and layout are
# checked on X only; the screenshot is kept for a person to look at.
wayland() {
  local program=$1 outdir=$2 tool
  for tool in weston weston-screenshooter; do
    command -v "$tool" >/dev/null || fail "missing tool: $tool (see scripts/setup)"
  done
  mkdir -p "$outdir"
  make_sandbox
  # No desktop named: nothing but the toolkit's own look is loaded.
  unset DISPLAY XDG_CURRENT_DESKTOP

  # A plain blue desktop without a panel, and no on-screen keyboard.
  printf '[shell]\npanel-position=none\nbackground-color=0xff336699\n[input-method]\npath=/bin/true\n' \
    >"$sandbox/weston.ini"
  # In a process group of its own: weston signals its group when it stops.
  setsid weston --config="$sandbox/weston.ini" --backend=headless-backend.so --use-pixman --debug \
    --socket=wayland-velmuro --idle-time=0 --width=640 --height=480 >"$sandbox/weston.log" 2>&1 &
  started+=($!)
  local tries=0
  until [ -S "$XDG_RUNTIME_DIR/wayland-velmuro" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "weston did not start: $(cat "$sandbox/weston.log")"
    sleep 0.1
  done
  export WAYLAND_DISPLAY=wayland-velmuro

  "$program" >"$sandbox/stdout" 2>"$sandbox/stderr" &
  started+=($!)
  sleep 3
  kill -0 "${started[-1]}" 2>/dev/null || fail "Velmuro1 ended on Wayland: $(cat "$sandbox/stderr")"
  [ ! -s "$sandbox/stderr" ] || fail "Velmuro1 complained on Wayland: $(cat "$sandbox/stderr")"
  (cd "$sandbox" && timeout 10 weston-screenshooter) || fail "no screenshot from weston"
  local shot=$outdir/velmuro1-wayland.png drawn
  mv "$sandbox"/wayland-screenshot-*.png "$shot"
  # The window, with the frame the toolkit draws around it, covers at least
  # its client area of the desktop.
  drawn=$(convert "$shot" -fill black -opaque '#336699' -fill white +opaque black -format '%[fx:round(mean*w*h)]' info:)
  [ "$drawn" -ge $((185 * 105)) ] || fail "no window on the Wayland desktop ($drawn pixels drawn, $shot)"
  note "ok: came up natively on Wayland ($outdir/velmuro1-wayland.png)"
}

# --- on the X server ---------------------------------------------------------

# The ink of an area of a picture, as "x y w h" in the picture's own pixels,
# or "none": whatever differs from the colour BLANK.
ink_box() {
  local image=$1 blank=$2 x=$3 y=$4 w=$5 h=$6 box
  box=$(convert "$image" -crop "${w}x${h}+${x}+${y}" +repage -bordercolor "$blank" \
    -border 1 -format '%@' info: 2>/dev/null)
  # %@ is WxH+X+Y within the bordered crop; a blank area gives the whole of it or 0x0.
  local bw=${box%%x*} rest=${box#*x}
  local bh=${rest%%+*} bx=${rest#*+}
  local by=${bx#*+}
  bx=${bx%%+*}
  if [ "$bw" -le 0 ] || [ "$bh" -le 0 ] || { [ "$bw" -ge $((w + 2)) ] && [ "$bh" -ge $((h + 2)) ]; }; then
    echo none
  else
    echo "$((x + bx - 1)) $((y + by - 1)) $bw $bh"
  fi
}

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }

# Compares numbers with a tolerance: near ACTUAL EXPECTED TOLERANCE
near() { [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }

# Checks a screenshot of the window's client area against the layout, at
# scale S: the frame of the edit box and of the button where they belong, the
# texts inside their controls with room to spare, each mnemonic underlined,
# and nothing drawn anywhere else.
check_layout() {
  local shot=$1 s=$2 size
  size=$(convert "$shot" -format '%w %h' info:)
  [ "$size" = "$((185 * s)) $((105 * s))" ] || fail "window is $size, expected $((185 * s)) $((105 * s))"

  # The window's face, taken from a corner no control covers.
  local bg
  bg=$(pixel "$shot" 0 0)
  # Text as black on white, whatever the colours of the face behind it.
  local text=$sandbox/text-$s.png
  convert "$shot" -colorspace gray -threshold 50% "$text"

  # The edit box (12,24 161x21) and the button (55,64 75x25): their frames,
  # looked for in the area around them.
  local name rect ex ey ew eh box bx by bw bh
  for name in Edit1 Button1; do
    case $name in
      Edit1) rect="12 24 161 21" ;;
      Button1) rect="55 64 75 25" ;;
    esac
    read -r ex ey ew eh <<<"$rect"
    box=$(ink_box "$shot" "$bg" $(((ex - 3) * s)) $(((ey - 3) * s)) $(((ew + 6) * s)) $(((eh + 6) * s)))
    [ "$box" != none ] || fail "$name: nothing drawn at $rect"
    read -r bx by bw bh <<<"$box"
    { near "$bx" $((ex * s)) 1 && near "$by" $((ey * s)) 1 && near "$bw" $((ew * s)) 1 && near "$bh" $((eh * s)) 1; } ||
      fail "$name is drawn at $box, expected $((ex * s)) $((ey * s)) $((ew * s)) $((eh * s))"
  done

  # The edit box's text (selected at start, so drawn on the selection
  # colour) stays inside the box's frame with room to its right.
  box=$(ink_box "$text" white $(((12 + 2) * s)) $(((24 + 2) * s)) $(((161 - 4) * s)) $(((21 - 4) * s)))
  [ "$box" != none ] || fail "Edit1 shows no text"
  read -r bx by bw bh <<<"$box"
  [ $((bx + bw)) -le $(((12 + 161 - 4) * s)) ] || fail "Edit1's text reaches its right edge: $box"

  # The button's caption: inside the face with a margin all round, centred.
  box=$(ink_box "$text" white $(((55 + 3) * s)) $(((64 + 3) * s)) $(((75 - 6) * s)) $(((25 - 6) * s)))
  [ "$box" != none ] || fail "Button1 shows no caption"
  read -r bx by bw bh <<<"$box"
  [ "$bx" -gt $(((55 + 3) * s)) ] && [ "$by" -gt $(((64 + 3) * s)) ] &&
    [ $((bx + bw)) -lt $(((55 + 75 - 3) * s)) ] && [ $((by + bh)) -lt $(((64 + 25 - 3) * s)) ] ||
    fail "Button1's caption touches the edge of its face: $box"
  near $((2 * bx + bw)) $(((2 * 55 + 75) * s)) $((2 * s + 1)) || fail "Button1's caption is not centred: $box"
  check_underline "$text" Button1 "$bx" "$by" "$bw" "$bh" "$s"
  local button_text_height=$bh

  # The label: from 12,8 to the right, above the edit box. Its words must be
  # as wide as the same words in the same font drawn uncut.
  box=$(ink_box "$text" white $((9 * s)) $((5 * s)) $(((185 - 9) * s)) $((19 * s)))
  [ "$box" != none ] || fail "Label1 shows no text"
  read -r bx by bw bh <<<"$box"
  near "$bx" $((12 * s)) $((2 * s)) && [ "$by" -ge $((8 * s)) ] || fail "Label1's text starts at $box, not at 12,8"
  [ $((by + bh)) -le $((24 * s)) ] || fail "Label1's text runs into the edit box: $box"
  local font uncut
  font=$(fc-match -f '%{file}' "MS Sans Serif:pixelsize=$((11 * s))")
  uncut=$(convert -density 72 -font "$font" -pointsize $((11 * s)) label:'Bitmap folder:' -trim -format '%w' info:)
  [ $((bw * 100)) -ge $((uncut * 95 - 100)) ] ||
    fail "Label1's text is $bw pixels wide, the same words uncut $uncut ($font): cut off"
  [ "$bh" -ge "$button_text_height" ] || fail "Label1's text is cut off at the bottom: $box"
  check_underline "$text" Label1 "$bx" "$by" "$bw" "$bh" "$s"

  # Nothing else: with the three controls painted over, the window is blank.
  local blank
  blank=$(convert "$shot" -fill "$bg" -stroke "$bg" \
    -draw "rectangle $((bx - 1)) $((by - 1)) $((bx + bw)) $((by + bh))" \
    -draw "rectangle $((11 * s)) $((23 * s)) $((174 * s - 1)) $((46 * s - 1))" \
    -draw "rectangle $((54 * s)) $((63 * s)) $((131 * s - 1)) $((90 * s - 1))" \
    -format '%k' info:)
  [ "$blank" -eq 1 ] || fail "something is drawn outside the three controls"
}

# A mnemonic's underline: the first letter's ink goes lower than that of the
# letters after it (B-itm, C-ha: no descenders there).
check_underline() {
  local text=$1 name=$2 x=$3 y=$4 w=$5 h=$6 s=$7 first rest
  first=$(ink_box "$text" white "$x" "$y" $((6 * s)) "$h")
  rest=$(ink_box "$text" white $((x + 8 * s)) "$y" $((8 * s)) "$h")
  [ "$first" != none ] && [ "$rest" != none ] || fail "$name: no letters where expected"
  local fy fh ry rh
  read -r _ fy _ fh <<<"$first"
  read -r _ ry _ rh <<<"$rest"
  [ $((fy + fh)) -gt $((ry + rh)) ] || fail "$name: the mnemonic is not underlined"
}

wallpaper() { gsettings get org.gnome.desktop.background picture-uri; }

wait_for_wallpaper() {
  local expected=$1 tries=0
  until [ "$(wallpaper)" = "'$expected'" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "the wallpaper is $(wallpaper), expected '$expected'"
    sleep 0.1
  done
}

find_window() { timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }

wait_gone() {
  local tries=0
  while xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "window $1 did not close"
    sleep 0.1
  done
}

type_folder() {
  local window=$1 folder=$2
  xdotool windowfocus --sync "$window"
  xdotool type --delay 5 "$folder"
  xdotool key Return
}

# One run of the program at scale S, inside the private session.
run_window() {
  local program=$1 outdir=$2 s=$3
  if [ "$s" -ne 1 ]; then export QT_SCALE_FACTOR=$s; else unset QT_SCALE_FACTOR; fi
  "$program" >"$sandbox/stdout-$s" 2>"$sandbox/stderr-$s" &
  local pid=$!
  started+=("$pid")
  local window
  window=$(find_window '^Desktop wallpaper$') || true
  [ -n "$window" ] || fail "no window captioned \"Desktop wallpaper\" (stderr: $(cat "$sandbox/stderr-$s"))"

  local props
  props=$(xprop -id "$window" WM_NAME WM_CLASS WM_NORMAL_HINTS _MOTIF_WM_HINTS)
  grep -q 'WM_CLASS(STRING) = "Velmuro1", "Velmuro"' <<<"$props" || fail "window class: $props"
  grep -q "program specified minimum size: $((185 * s)) by $((105 * s))" <<<"$props" &&
    grep -q "program specified maximum size: $((185 * s)) by $((105 * s))" <<<"$props" ||
    fail "the window is not fixed at $((185 * s))x$((105 * s)): $props"
  # Motif hints: flags, functions, decorations. Functions must leave out
  # minimise (8) and maximise (16), decorations the same buttons (32, 64).
  local motif functions decorations
  motif=$(sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p' <<<"$props")
  IFS=', ' read -r _ functions decorations _ <<<"$motif"
  [ $((functions & 24)) -eq 0 ] && [ $((decorations & 96)) -eq 0 ] ||
    fail "the frame offers minimise or maximise: $motif"

  # Centred on the screen (no window manager here, so no frame).
  local screen x y
  screen=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*\)x\([0-9]*\) pixels.*/\1 \2/p')
  read -r sw sh <<<"$screen"
  x=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left X: *//p')
  y=$(xwininfo -id "$window" | sed -n 's/^ *Absolute upper-left Y: *//p')
  near $((2 * x + 185 * s)) "$sw" $((2 * s)) && near $((2 * y + 105 * s)) "$sh" $((2 * s)) ||
    fail "window at $x,$y is not centred on a ${sw}x${sh} screen"

  local shot=$outdir/velmuro1-${s}x.png
  sleep 0.3  # let the first frame be drawn
  xwd -id "$window" -silent | convert xwd:- "$shot"
  check_layout "$shot" "$s"
  note "ok: scale $s: window, place and layout ($shot)"

  if [ "$s" -eq 1 ]; then
    # The folder is typed over the selected start text, Enter changes.
    local first=$sandbox/pictures/first.bmp second=$sandbox/second
    mkdir -p "$second"
    convert -size 8x8 xc:'#2080e0' -type TrueColor "BMP3:$first"
    convert -size 8x8 xc:'#e08020' -type TrueColor "BMP3:$second/second.bmp"
    type_folder "$window" "$sandbox/pictures"
    wait_for_wallpaper "file://$first"
    note "ok: typed a folder and pressed Enter: $(wallpaper)"

    # An empty folder: the error box, which Enter closes; nothing changes.
    xdotool windowfocus --sync "$window" key ctrl+a
    type_folder "$window" "$sandbox/empty"
    local box
    box=$(find_window '^Error$') || true
    [ -n "$box" ] || fail "no error box for a folder without bitmaps"
    xwd -id "$box" -silent | convert xwd:- "$outdir/velmuro1-error.png"
    xdotool windowfocus --sync "$box" key Return
    wait_gone '^Error$'
    [ "$(wallpaper)" = "'file://$first'" ] || fail "the error changed the wallpaper: $(wallpaper)"
    note "ok: the error box came for an empty folder and closed with Enter"

    # The window is still there and still works.
    xdotool windowfocus --sync "$window" key ctrl+a
    type_folder "$window" "$second"
    wait_for_wallpaper "file://$second/second.bmp"
    note "ok: the window still works after the error"
  fi

  kill -0 "$pid" 2>/dev/null || fail "the program ended by itself"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  unset 'started[-1]'
}

window() {
  local program=$1 outdir=$2 tool missing=""
  for tool in Xvfb xdpyinfo xdotool xprop xwininfo xwd convert fc-match dbus-run-session gsettings; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
  done
  [ -z "$missing" ] || fail "missing tools:$missing (see scripts/setup)"
  mkdir -p "$outdir"
  make_sandbox
  local display_file=$sandbox/display
  Xvfb -displayfd 3 -screen 0 1024x768x24 -noreset -nolisten tcp 3>"$display_file" >"$sandbox/xvfb.log" 2>&1 &
  started+=($!)
  local tries=0
  until [ -s "$display_file" ] && DISPLAY=:$(cat "$display_file") xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "Xvfb did not start: $(cat "$sandbox/xvfb.log")"
    sleep 0.1
  done
  DISPLAY=:$(cat "$display_file")
  export DISPLAY

  export -f fail note ink_box pixel near check_layout check_underline wallpaper wait_for_wallpaper \
    find_window wait_gone type_folder run_window
  export sandbox
  # The session's shell has its own list of what it started, so that a
  # failure leaves no program behind.
  export -f cleanup
  # shellcheck disable=SC2016  # expanded by the session's shell
  dbus-run-session -- bash -euo pipefail -c '
    started=()
    trap "sandbox= cleanup" EXIT
    run_window "$1" "$2" 1
    run_window "$1" "$2" 2' _ "$program" "$outdir"
}

case ${1:-} in
  window) window "$2" "$3" ;;
  wayland) wayland "$2" "$3" ;;
  no-display) no_display "$2" ;;
  *)
    echo "usage: $0 window|wayland PROGRAM OUTDIR | no-display PROGRAM" >&2
    exit 2
    ;;
esac
