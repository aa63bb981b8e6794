# fish completion for kelvara
set -l modes scan show compare bridge
complete -c kelvara -f
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -a scan -d 'Scan a folder and print where its space goes'
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -a show -d 'Print a saved scan (an ncdu JSON export)'
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -a compare -d 'What changed between two exports or folders'
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -a bridge -d 'App commands as JSON lines on stdin and stdout'
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -l version -d 'Print the version'
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -l help -s h -d 'Print a short usage'
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -l automation -d 'Open the app for WebKitWebDriver'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -a '(__fish_complete_directories)'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -l json -d 'Print the result as JSON'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -l on-disk -d 'Count allocated blocks instead of file lengths'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -s x -l one-file-system -d 'Do not enter other file systems'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -l exclude -x -d 'Skip entries matching a shell pattern'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -l exclude-from -r -F -d 'Read exclude patterns from a file'
complete -c kelvara -n "__fish_seen_subcommand_from scan" -l export -r -F -d 'Also write every entry in the ncdu export format'
complete -c kelvara -n "__fish_seen_subcommand_from bridge" -l stdio -d 'JSON lines on stdin and stdout'
complete -c kelvara -n "__fish_seen_subcommand_from show compare" -F
complete -c kelvara -n "__fish_seen_subcommand_from show compare" -l json -d 'Print the result as JSON'
