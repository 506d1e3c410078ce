# SPDX-License-Identifier: MIT
# bash completion for quenzar-cli: its commands, their options, file names for export, pictures
# for recognize, the formats, versions, list and output of recognize --page, and the options of
# the OCR-D processor (quenzar-cli ocrd, ocrd-quenzar-recognize).

_quenzar_cli()
{
    local cur prev words cword
    _init_completion -n = || return

    local commands='encode decode range export write read recognize convert learn ocrd'
    local pictures='@(png|jpg|jpeg|webp|tif|tiff|PNG|JPG|JPEG|WEBP|TIF|TIFF)'
    local formats='text json csv page alto hocr pdf'
    # The OCR-D processor takes its options from the first word on.
    if [[ ${words[0]##*/} == ocrd-quenzar-recognize ]]; then
        _quenzar_cli_ocrd 1
        return
    fi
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
            [[ $command == recognize ]] && _filedir "$pictures"
            [[ $command == convert || $command == learn ]] && _filedir '@(xml|json|jsonl|XML|JSON|JSONL)'
            return
        fi
    done
    if [[ $command == ocrd ]]; then
        _quenzar_cli_ocrd 2
        return
    fi
    # learn: a hand to add to and one to write, then the corrected documents.
    if [[ $command == learn ]]; then
        if [[ $prev == --hand || $prev == --output ]]; then
            _filedir
        elif [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--hand --output --help --' -- "$cur"))
        else
            _filedir '@(xml|json|jsonl|XML|JSON|JSONL)'
        fi
        return
    fi
    # Its options stand anywhere before a --.
    if [[ $command == recognize || $command == convert ]]; then
        case $prev in
        --format)
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return
            ;;
        --page-version)
            COMPREPLY=($(compgen -W '2019 2013' -- "$cur"))
            return
            ;;
        --alto-version)
            COMPREPLY=($(compgen -W '4 3' -- "$cur"))
            return
            ;;
        --output)
            # A folder (DIR/) or one file.
            _filedir
            return
            ;;
        --files-from | --hand)
            _filedir
            return
            ;;
        esac
        if [[ $cur == --format=* ]]; then
            COMPREPLY=($(compgen -P --format= -W "$formats" -- "${cur#--format=}"))
        elif [[ $cur == --output=* ]]; then
            cur=${cur#--output=}
            _filedir
            COMPREPLY=("${COMPREPLY[@]/#/--output=}")
        elif [[ $cur == -* && $command == convert ]]; then
            COMPREPLY=($(compgen -W '--format --output --page-version --alto-version --help --' -- "$cur"))
        elif [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--json --page --format --output --files-from --page-version
                                   --alto-version --hand --help --' -- "$cur"))
        elif [[ $command == convert ]]; then
            # The documents that it reads back.
            _filedir '@(xml|json|jsonl|XML|JSON|JSONL)'
        else
            _filedir "$pictures"
        fi
        return
    fi
    # The other commands take "--" and --help only right after their name.
    if [[ $command != write && $cur == -* ]]; then
        ((cword == 2)) && COMPREPLY=($(compgen -W '-- --help' -- "$cur"))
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
            COMPREPLY=($(compgen -W '--unit --simplified --zero=０ --zero=〇 --one-line --help --' -- "$cur"))
        fi
        ;;
    export)
        _filedir
        ;;
    esac
}

# The OCR-D processor's options, from the word @1 on: the METS file, the file groups it holds,
# the pages of its physical structMap, a parameter file and the log levels.
_quenzar_cli_ocrd()
{
    local mets=mets.xml i
    for ((i = $1; i < cword; i++)); do
        [[ ${words[i]} == -m || ${words[i]} == --mets ]] && mets=${words[i + 1]}
    done
    case $prev in
    -m | --mets | -p | --parameter)
        _filedir '@(xml|json)'
        return
        ;;
    -w | --working-dir)
        _filedir -d
        return
        ;;
    -I | --input-file-grp | -O | --output-file-grp)
        [[ -r $mets ]] &&
            COMPREPLY=($(compgen -W "$(grep -o 'USE="[^"]*"' "$mets" | cut -d'"' -f2)" -- "$cur"))
        return
        ;;
    -g | --page-id)
        [[ -r $mets ]] &&
            COMPREPLY=($(compgen -W "$(grep -o 'TYPE="page" ID="[^"]*"' "$mets" | cut -d'"' -f4)" -- "$cur"))
        return
        ;;
    -l | --log-level)
        COMPREPLY=($(compgen -W 'OFF ERROR WARN INFO DEBUG TRACE' -- "$cur"))
        return
        ;;
    esac
    COMPREPLY=($(compgen -W '-m --mets -w --working-dir -I --input-file-grp -O --output-file-grp
                            -g --page-id -p --parameter -P --parameter-override --overwrite
                            -l --log-level -J --dump-json -h --help -V --version' -- "$cur"))
} &&
    complete -F _quenzar_cli quenzar-cli ocrd-quenzar-recognize
