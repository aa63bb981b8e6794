# bash completion for kelvara
_kelvara() {
    local cur prev
    cur="${COMP_WORDS[COMP_CWORD]}"
    prev="${COMP_WORDS[COMP_CWORD-1]}"
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W 'scan show compare bridge --version --help --automation' -- "$cur")
        return
    fi
    case "${COMP_WORDS[1]}" in
        scan)
            case "$prev" in
                --exclude) return ;;
                --exclude-from|--export)
                    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
                    return ;;
            esac
            if [[ "$cur" == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--json --on-disk -x --one-file-system --exclude --exclude-from --export --help --' -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            fi
            ;;
        show|compare)
            if [[ "$cur" == -* ]]; then
                mapfile -t COMPREPLY < <(compgen -W '--json' -- "$cur")
            else
                mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            fi
            ;;
        bridge)
            ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W '--stdio' -- "$cur")
            ;;
    esac
}
complete -o filenames -F _kelvara kelvara
