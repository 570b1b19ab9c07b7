# Sourced: a private PulseAudio server whose microphone hears what is played to its output.
#   start_private_pulse DIR   starts it with its socket and runtime folder in DIR and waits
#                             until it answers; sets pulse_pid
#   sound CMD...              runs CMD as a client of that server
start_private_pulse() {
  pulse=$1
  mkdir -p "$pulse"
  cat >"$pulse/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse/native
load-module module-null-sink sink_name=fakespk rate=16000 channels=1 format=s16le norewinds=1
load-module module-remap-source master=fakespk.monitor source_name=fakemic
set-default-sink fakespk
set-default-source fakemic
PA
  XDG_RUNTIME_DIR=$pulse HOME=$pulse pulseaudio -n -F "$pulse/server.pa" --daemonize=no \
    --exit-idle-time=-1 >"$pulse/log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 100); do sound pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the private PulseAudio server did not start: $(cat "$pulse/log")" >&2
  return 1
}

sound() { PULSE_SERVER="unix:$pulse/native" PULSE_CLIENTCONFIG=/dev/null "$@"; }
