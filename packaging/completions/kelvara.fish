# fish completion for kelvara
set -l modes scan bridge
complete -c kelvara -f
complete -c kelvara -n "not __fish_seen_subcommand_from $modes" -a scan -d 'Scan a folder and print where its space goes'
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
complete -c kelvara -n "__fish_seen_subcommand_from bridge" -l stdio -d 'JSON lines on stdin and stdout'
