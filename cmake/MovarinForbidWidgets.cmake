# movarin_forbid_widgets(<target>...)
#
# Fails the configure step when Qt Widgets is reachable from one of the targets through
# its link libraries: the libraries it links itself (LINK_LIBRARIES) and those it passes
# on (INTERFACE_LINK_LIBRARIES, where a static library's private ones appear as
# $<LINK_ONLY:...>), followed through every target they name, imported ones included.
# The libraries below the controller call it on themselves so that the linker, not
# convention, keeps widgets out of them. Call it once every target is defined.

# Whether `item` (a target name after alias resolution, or a library file) is Qt Widgets.
function(_movarin_is_widgets item out)
    if(item MATCHES "^Qt[0-9]*::Widgets(Private)?$" OR item MATCHES "(^|/)(lib)?Qt[0-9]*Widgets[^/]*$")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The items `target` links, as target names (aliases resolved) or library files. Generator
# expressions count with every target they name, whichever branch they would take: a
# library the check might miss is worse than one it names needlessly.
function(_movarin_link_items target out)
    set(items "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(values ${target} ${property})
        if(NOT values)
            continue()
        endif()
        foreach(value IN LISTS values)
            # Markers of the directory a link was declared in (::@(id)), not libraries.
            if(value MATCHES "^::@")
                continue()
            endif()
            if(value MATCHES "\\$<")
                string(REGEX MATCHALL "[A-Za-z0-9_.+/-]+(::[A-Za-z0-9_.+-]+)*" candidates "${value}")
            else()
                set(candidates "${value}")
            endif()
            foreach(candidate IN LISTS candidates)
                if(TARGET ${candidate})
                    get_target_property(aliased ${candidate} ALIASED_TARGET)
                    if(aliased)
                        set(candidate ${aliased})
                    endif()
                    list(APPEND items ${candidate})
                elseif(NOT value MATCHES "\\$<")
                    list(APPEND items ${candidate})
                endif()
            endforeach()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES items)
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(movarin_forbid_widgets)
    foreach(root IN LISTS ARGN)
        if(NOT TARGET ${root})
            message(FATAL_ERROR "movarin_forbid_widgets: ${root} is not a target")
        endif()
        # Breadth first, each target once; `via_<target>` holds the chain that reached it.
        set(queue ${root})
        set(seen ${root})
        set(via_${root} ${root})
        while(queue)
            list(POP_FRONT queue current)
            _movarin_link_items(${current} items)
            foreach(item IN LISTS items)
                set(chain "${via_${current}} -> ${item}")
                _movarin_is_widgets("${item}" widgets)
                if(widgets)
                    message(FATAL_ERROR
                        "${root} must not link Qt Widgets, but reaches it: ${chain}")
                endif()
                if(TARGET ${item} AND NOT item IN_LIST seen)
                    list(APPEND seen ${item})
                    list(APPEND queue ${item})
                    set(via_${item} "${chain}")
                endif()
            endforeach()
        endwhile()
    endforeach()
endfunction()
