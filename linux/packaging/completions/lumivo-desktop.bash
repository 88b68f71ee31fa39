# bash completion for lumivo-desktop
_lumivo_desktop() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    if ((COMP_CWORD == 1)); then
        mapfile -t COMPREPLY < <(compgen -W "pause resume break-now postpone skip status settings quit --help --version --settings" -- "$cur")
        return
    fi
    case ${COMP_WORDS[1]} in
        status) mapfile -t COMPREPLY < <(compgen -W "--json --follow" -- "$cur") ;;
        pause) ((COMP_CWORD == 2)) && mapfile -t COMPREPLY < <(compgen -W "15m 30m 1h 2h" -- "$cur") ;;
        *) COMPREPLY=() ;;
    esac
}
complete -F _lumivo_desktop lumivo-desktop
