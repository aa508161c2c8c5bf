# Configures the fixture project once per case and checks that movarin_forbid_widgets
# passes the clean one and refuses each way of reaching Qt Widgets, naming the chain.
# Run as: cmake -DMOVARIN_CMAKE_DIR=... -DFIXTURE=... -DWORK=... -DGENERATOR=... -P <this>
set(cases clean public private transitive genex file unknown)
set(expect_clean "")
set(expect_public "top must not link Qt Widgets, but reaches it: top -> Qt6::Widgets")
set(expect_private "top must not link Qt Widgets, but reaches it: top -> Qt::Widgets")
set(expect_transitive "top -> middle -> helper -> Qt6::Widgets")
set(expect_genex "top must not link Qt Widgets, but reaches it: top -> Qt6::Widgets")
set(expect_file "top must not link Qt Widgets, but reaches it: top -> /")
set(expect_unknown "movarin_forbid_widgets: nosuchlibrary is not a target")

set(failures "")
foreach(case IN LISTS cases)
    file(REMOVE_RECURSE "${WORK}/${case}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${FIXTURE}" -B "${WORK}/${case}" -G "${GENERATOR}"
                -DCASE=${case} -DMOVARIN_CMAKE_DIR=${MOVARIN_CMAKE_DIR}
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    # CMake wraps long messages; compare with the line breaks taken out.
    string(REGEX REPLACE "[ \t]*\n[ \t]*" " " flat "${output}")
    if(expect_${case} STREQUAL "")
        if(NOT result EQUAL 0)
            list(APPEND failures "${case}: refused\n${output}")
        endif()
    elseif(result EQUAL 0)
        list(APPEND failures "${case}: accepted")
    else()
        string(FIND "${flat}" "${expect_${case}}" at)
        if(at EQUAL -1)
            list(APPEND failures "${case}: refused without \"${expect_${case}}\"\n${output}")
        endif()
    endif()
endforeach()
if(failures)
    list(JOIN failures "\n" shown)
    message(FATAL_ERROR "${shown}")
endif()
message(STATUS "movarin_forbid_widgets: all cases as expected")
