# Bash completion of the quorvant command: options, parameter names after
# --set (asked from the command itself, so they always match the engine),
# stage names after --stage (asked from the command too) and shipped looks
# after --look; the studio and video subcommands with their own options.
# Installed as share/bash-completion/completions/quorvant.

_quorvant()
{
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[0]}
    local options="-o -d --look --set --iterations --save-look --stage --list --help-parameters --list-looks
                   --list-stages
                   --resize --scale-look --scale-look= --force --format -q --depth -n --no-clobber
                   --no-auto-orient --strip --lenient -v --verbose -h --help --version"

    if [[ $COMP_CWORD -eq 1 && $cur != -* ]]; then
        COMPREPLY=($(compgen -W "studio video help" -- "$cur") $(compgen -f -- "$cur"))
        return 0
    fi
    if [[ ${COMP_WORDS[1]} == video ]]; then
        options="--look --list-looks --set --iterations --force --start --duration --frames --resize
                 --scale-look --scale-look= --crf --codec --format --gif-fast --engines -v --verbose -h --help"
        case $prev in
        --format)
            COMPREPLY=($(compgen -W "mp4 mkv mov avi nut webm gif" -- "$cur"))
            return 0
            ;;
        --codec)
            COMPREPLY=($(compgen -W "libx264 libx264rgb libx265 libvpx-vp9 libaom-av1 libsvtav1 ffv1" -- "$cur"))
            return 0
            ;;
        --start | --duration | --frames | --crf | --engines)
            COMPREPLY=()
            return 0
            ;;
        esac
    fi
    case $prev in
    --set)
        local names
        names=$("$command" --list 2>/dev/null | awk 'NR > 1 { print $1 "=" }')
        compopt -o nospace 2>/dev/null
        COMPREPLY=($(compgen -W "$names" -- "$cur"))
        return 0
        ;;
    --stage)
        local stages
        stages=$("$command" --list-stages 2>/dev/null | awk '{ split($1, s, ":"); if (!seen[s[1]]++) print s[1]; print $1 }')
        COMPREPLY=($(compgen -W "$stages" -- "$cur"))
        return 0
        ;;
    --look)
        local looks
        looks=$("$command" --list-looks 2>/dev/null | awk '{ print $1 }')
        COMPREPLY=($(compgen -W "$looks" -- "$cur") $(compgen -f -- "$cur"))
        return 0
        ;;
    -d)
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
    -o | --save-look)
        COMPREPLY=($(compgen -f -- "$cur"))
        return 0
        ;;
    --format)
        COMPREPLY=($(compgen -W "png jpg tif webp bmp tga ppm pgm pcx sgi" -- "$cur"))
        return 0
        ;;
    --depth)
        COMPREPLY=($(compgen -W "8 16" -- "$cur"))
        return 0
        ;;
    --iterations | --resize | -q)
        COMPREPLY=()
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
    return 0
}
complete -o filenames -F _quorvant quorvant
