# SPDX-License-Identifier: MIT
# bash completion for quenzar-cli: its commands, their options, file names for export, pictures
# for recognize and the formats and folder of recognize --page.

_quenzar_cli()
{
    local cur prev words cword
    _init_completion -n = || return

    local commands='encode decode range export write read recognize'
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands -h --help -V --version" -- "$cur"))
        return
    fi

    # Nothing follows --help or --version; after "--" every word is an operand.
    local command=${words[1]} i
    case $command in
    -h | --help | -V | --version) return ;;
    esac
    for ((i = 2; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            [[ $command == export ]] && _filedir
            [[ $command == recognize ]] && _filedir '@(png|jpg|jpeg|webp|tif|tiff|PNG|JPG|JPEG|WEBP|TIF|TIFF)'
            return
        fi
    done
    # Its options stand anywhere before a --.
    if [[ $command == recognize ]]; then
        case $prev in
        --format)
            COMPREPLY=($(compgen -W 'text json csv page alto' -- "$cur"))
            return
            ;;
        --output)
            _filedir -d
            return
            ;;
        esac
        if [[ $cur == --format=* ]]; then
            COMPREPLY=($(compgen -P --format= -W 'text json csv page alto' -- "${cur#--format=}"))
        elif [[ $cur == --output=* ]]; then
            cur=${cur#--output=}
            _filedir -d
            COMPREPLY=("${COMPREPLY[@]/#/--output=}")
        elif [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--json --page --format --output --' -- "$cur"))
        else
            _filedir '@(png|jpg|jpeg|webp|tif|tiff|PNG|JPG|JPEG|WEBP|TIF|TIFF)'
        fi
        return
    fi
    # The other commands take "--" only right after their name.
    if [[ $command != write && $cur == -* ]]; then
        ((cword == 2)) && COMPREPLY=($(compgen -W '--' -- "$cur"))
        return
    fi

    case $command in
    write)
        case $prev in
        --unit)
            # Any unit that begins with no place name: offer a few common ones.
            COMPREPLY=($(compgen -W '元 斤 兩 石 尺 個 年' -- "$cur"))
            return
            ;;
        esac
        # Its options stand anywhere before a --; -12 is an amount.
        for ((i = 2; i < cword; i++)); do
            [[ ${words[i]} == -- ]] && return
        done
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--unit --simplified --zero=０ --zero=〇 --one-line --' -- "$cur"))
        fi
        ;;
    export)
        _filedir
        ;;
    esac
} &&
    complete -F _quenzar_cli quenzar-cli
