# fish completion for lumivo-desktop
set -l verbs pause resume break-now postpone skip status settings quit
complete -c lumivo-desktop -f
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a pause -d 'Pause the break timer (for a duration, or until resumed)'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a resume -d 'Turn the break timer back on'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a break-now -d 'Take a break now'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a postpone -d 'Postpone the next break, or the break on screen'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a skip -d 'Skip the break on screen'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a status -d 'Show the state of the break timer'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a settings -d 'Open the settings window'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -a quit -d 'Close Lumivo Desktop'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -l help -d 'Show the commands'
complete -c lumivo-desktop -n "not __fish_seen_subcommand_from $verbs" -l version -d 'Print the version'
complete -c lumivo-desktop -n "__fish_seen_subcommand_from status" -l json -d 'One JSON object per line'
complete -c lumivo-desktop -n "__fish_seen_subcommand_from status" -l follow -d 'A line at each change'
complete -c lumivo-desktop -n "__fish_seen_subcommand_from pause" -a '15m 30m 1h 2h' -d 'Duration'
