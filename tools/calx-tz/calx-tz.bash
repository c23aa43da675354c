# Bash completion of calx-tz: subcommands, their options, --choose's two values, zone names, which the
# tool being completed lists itself (calx-tz zones), so that they are always the database's own, and the
# directories of diff.
# Installed as share/bash-completion/completions/calx-tz; to try it, source this file.

# The zone names that begin with the word being completed.
_calx_tz_zones() {
    local tool=$1 cur=$2
    # A tool typed as ~/bin/calx-tz arrives with its tilde unexpanded.
    [[ $tool == "~/"* ]] && tool=$HOME/${tool#"~/"}
    local IFS=$'\n'
    COMPREPLY=($(compgen -W "$("$tool" zones 2>/dev/null)" -- "$cur"))
}

_calx_tz() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local tool=${COMP_WORDS[0]}
    local subcommands="now info local convert transitions zones dump leaps version diff"
    COMPREPLY=()

    # The subcommand, and how many arguments (not options, nor the values of options) follow it.
    local sub="" arguments=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            --from | --to | --choose | --since | --until | --format) ((i++)) ;;
            -*) ;;
            *) if [[ -z $sub ]]; then sub=$word; else ((arguments++)); fi ;;
        esac
    done

    case $prev in
        --from | --to)
            [[ $sub == convert ]] && _calx_tz_zones "$tool" "$cur"
            return
            ;;
        --choose)
            COMPREPLY=($(compgen -W "earliest latest" -- "$cur"))
            return
            ;;
        --since | --until | --format) return ;;
    esac

    local options="--json --help"
    case $sub in
        now | info) options+=" --format" ;;
        convert) options+=" --from --to --choose --format" ;;
        transitions) options+=" --since --until --format" ;;
        diff) options+=" --since --until" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $sub in
        "") COMPREPLY=($(compgen -W "$subcommands" -- "$cur")) ;;
        now | dump) _calx_tz_zones "$tool" "$cur" ;;
        info | local | transitions) ((arguments == 0)) && _calx_tz_zones "$tool" "$cur" ;;
        diff)
            if ((arguments < 2)); then
                # Outside a completion (as when tested) compopt has nothing to set.
                compopt -o filenames 2>/dev/null
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
            ;;
    esac
}

complete -F _calx_tz calx-tz
