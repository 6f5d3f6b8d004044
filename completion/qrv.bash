# Bash completion for qrv: its commands, each command's options, .qrv files for ARCHIVE,
# folders for DIR, any file for FILE. Commands, options and the order of each command's
# arguments are read from qrv's own help, so they never fall behind the program.

# The commands `qrv --help` lists.
_qrv_commands() {
    "$1" --help 2>/dev/null |
        awk '/^Subcommands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 }'
}

# The arguments of a command in order, as its usage line names them ("ARCHIVE DIR",
# "ARCHIVE FIRST [LAST]", "ARCHIVE [FILE...]").
_qrv_arguments() {
    "$1" "$2" --help 2>/dev/null | sed -n 's/^Usage: [^ ]* [^ ]* \(\[OPTIONS\] \)\{0,1\}//p'
}

_qrv() {
    local cur prev words cword
    _init_completion || return

    local qrv=${words[0]} command= position=0 i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --entries) ((i++)) ;;  # the one option that takes a value
            -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=${words[i]}
                else
                    ((position++))
                fi
                ;;
        esac
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_qrv_commands "$qrv")" -- "$cur"))
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_parse_help "$qrv" "$command --help")" -- "$cur"))
        return
    fi
    [[ $prev == --entries ]] && return

    local -a arguments
    read -ra arguments <<<"$(_qrv_arguments "$qrv" "$command")"
    local argument=${arguments[position]-}
    if [[ -z $argument && ${arguments[-1]-} == *...* ]]; then
        argument=${arguments[-1]}  # FILE... takes every later word
    fi
    argument=${argument//[\[\].]/}
    case $argument in
        ARCHIVE) _filedir qrv ;;
        DIR) _filedir -d ;;
        FILE) _filedir ;;
    esac  # numbers: nothing to offer
} &&
    complete -F _qrv qrv
