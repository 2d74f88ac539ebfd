# Makes the GNU Octave package kafmex-<version>.tar.gz from the source tree.
# Run in script mode:
#
#   cmake -DKAFMEX_SOURCE_DIR=<tree> -DKAFMEX_VERSION=1.0.0 -DKAFMEX_OUT_DIR=<dir>
#         -P cmake/KafmexOctavePackage.cmake
#
# The package, in Octave's layout:
#   DESCRIPTION, COPYING, INDEX
#   inst/Contents.m             the toolbox index
#   inst/kafmex_*.m             the ready-made filters (kafmex_filter,
#                               kafmex_train, kafmex_predict), and any
#                               other plain M function of the toolbox
#   inst/private/*.m            the M helpers those functions share
#   inst/examples/*.m           the examples, installed in the package's
#                               folder as examples/ (not on the path)
#   help/<name>.m               one help file per plug-in
#   inst/private/*.m            the toolbox's private M functions
#   src/<name>.cpp, *.h         the gateways of every compiled file of
#                               cmake/kafmex_files.txt and every core
#                               header (the umbrella kafmex.h and the
#                               headers it includes), with the headers of
#                               filters/ and engine/ (the training
#                               engine's recursions and calls)
#   src/Makefile                one rule per compiled file, every core
#                               header a prerequisite of each, the flag
#                               sets of cmake/kafmex_flags.txt
#   post_install.m              puts each help file beside its .mex, and
#                               moves private binaries into private/
#
# pkg install extracts the %! test blocks of src/*.cpp into <name>.cpp-tst
# files beside the binaries, where pkg test finds them.

foreach(var KAFMEX_SOURCE_DIR KAFMEX_VERSION KAFMEX_OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KafmexOctavePackage: ${var} is not set")
  endif()
endforeach()

set(pkg_name "kafmex-${KAFMEX_VERSION}")
set(stage "${KAFMEX_OUT_DIR}/octave-package")
set(pkg "${stage}/${pkg_name}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${pkg}/src" "${pkg}/inst" "${pkg}/help")

# The compiled files, from the list that every kafmex build reads: a
# plug-in ships its help file; a private one goes into private/ once built.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/kafmex_files.txt" file_lines REGEX "^file ")
set(names "")
set(plugin_names "")
set(private_names "")
foreach(line IN LISTS file_lines)
  if(NOT line MATCHES "^file +([a-z_0-9]+) +([^ ]+) +([^ ]+) *$")
    message(FATAL_ERROR "KafmexOctavePackage: cannot read the line '${line}'")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(source "${KAFMEX_SOURCE_DIR}/${CMAKE_MATCH_2}")
  list(APPEND names ${name})
  if(CMAKE_MATCH_3 STREQUAL ".")
    list(APPEND plugin_names ${name})
    set(help "${KAFMEX_SOURCE_DIR}/toolbox/${name}.m")
    if(NOT EXISTS "${help}")
      message(FATAL_ERROR "KafmexOctavePackage: plug-in ${name} has no help file toolbox/${name}.m")
    endif()
    file(COPY "${help}" DESTINATION "${pkg}/help")
  else()
    list(APPEND private_names ${name})
  endif()
  file(COPY "${source}" DESTINATION "${pkg}/src")
endforeach()
file(GLOB core_headers "${KAFMEX_SOURCE_DIR}/core/*.h" "${KAFMEX_SOURCE_DIR}/filters/*.h"
     "${KAFMEX_SOURCE_DIR}/engine/*.h")
list(SORT core_headers)
if(NOT core_headers MATCHES "/kafmex\\.h(;|$)")
  message(FATAL_ERROR "KafmexOctavePackage: no core/kafmex.h in ${KAFMEX_SOURCE_DIR}")
endif()
set(header_names "")
foreach(header IN LISTS core_headers)
  get_filename_component(header_name "${header}" NAME)
  list(APPEND header_names ${header_name})
endforeach()
string(REPLACE ";" " " header_list "${header_names}")
file(COPY ${core_headers} "${KAFMEX_SOURCE_DIR}/cmake/mexfunction.map"
     DESTINATION "${pkg}/src")
# The M files of the toolbox that are not a plug-in's help (the index and
# any plain M functions) go to inst/, on the package's path; kafmex_build.m
# stays out, since the package builds its plug-ins itself.
file(GLOB toolbox_m_files "${KAFMEX_SOURCE_DIR}/toolbox/*.m")
foreach(file IN LISTS toolbox_m_files)
  get_filename_component(name "${file}" NAME_WE)
  list(FIND plugin_names "${name}" plugin_index)
  if(plugin_index EQUAL -1 AND NOT name STREQUAL "kafmex_build")
    file(COPY "${file}" DESTINATION "${pkg}/inst")
  endif()
endforeach()
# The toolbox's private M functions, beside the functions that call them.
file(GLOB private_m_files "${KAFMEX_SOURCE_DIR}/toolbox/private/*.m")
if(private_m_files)
  file(COPY ${private_m_files} DESTINATION "${pkg}/inst/private")
endif()
file(GLOB examples "${KAFMEX_SOURCE_DIR}/examples/*.m")
file(COPY ${examples} DESTINATION "${pkg}/inst/examples")

string(TIMESTAMP today "%Y-%m-%d" UTC)
file(WRITE "${pkg}/DESCRIPTION"
"Name: kafmex
Version: ${KAFMEX_VERSION}
Date: ${today}
Author: The kafmex developers
Maintainer: The kafmex developers
Title: Kernel LMS inner loops for complex signals
Description: Compiled plug-ins (MEX files) that carry the inner loops of
 kernel least-mean-squares adaptive filters for complex-valued signals:
 kernel expansion evaluation (complex Gaussian, widely linear,
 complexified and real kernels), prefix sums over a dictionary, and RKHS
 norms from scratch and as updates. Every sum runs in a fixed order, so
 results are reproducible to the last bit.
Categories: Signal processing
Depends: octave (>= 6.1.0)
License: see COPYING
")

if(EXISTS "${KAFMEX_SOURCE_DIR}/COPYING")
  file(COPY "${KAFMEX_SOURCE_DIR}/COPYING" DESTINATION "${pkg}")
elseif(EXISTS "${KAFMEX_SOURCE_DIR}/LICENSE")
  configure_file("${KAFMEX_SOURCE_DIR}/LICENSE" "${pkg}/COPYING" COPYONLY)
else()
  file(WRITE "${pkg}/COPYING"
"Copyright (c) the kafmex developers.

The licence under which kafmex is distributed has not been chosen yet;
until it is, ask the kafmex developers before redistributing this package.
")
endif()

string(REPLACE ";" "\n  " index_names "${plugin_names}")
file(WRITE "${pkg}/INDEX"
"kafmex >> Kernel LMS inner loops for complex signals
Kernel LMS plug-ins
  ${index_names}
")

# The Makefile: the flag sets of cmake/kafmex_flags.txt, as every kafmex
# build takes them, appended to Octave's own CXXFLAGS, which mkoctfile reads
# from the environment.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/kafmex_flags.txt" flag_lines REGEX "^[a-z_0-9]+[ \t]")
foreach(set compile x86_32 hidden threads export_map)
  set(flags_${set} "")
  foreach(line IN LISTS flag_lines)
    if(line MATCHES "^${set}[ \t]+(.*)$")
      string(STRIP "${CMAKE_MATCH_1}" flags_${set})
      string(REPLACE "<MAP>" "mexfunction.map" flags_${set} "${flags_${set}}")
    endif()
  endforeach()
  if(flags_${set} STREQUAL "")
    message(FATAL_ERROR "KafmexOctavePackage: cmake/kafmex_flags.txt has no flag set ${set}")
  endif()
endforeach()
set(rules "")
foreach(name IN LISTS names)
  string(APPEND rules
"${name}.mex: ${name}.cpp $(CORE_HEADERS)
\tCXXFLAGS=\"$(BASE_CXXFLAGS) $(KAFMEX_CXXFLAGS)\" LDFLAGS=\"$(KAFMEX_LDFLAGS)\" $(MKOCTFILE) --mex -I. -o $@ ${name}.cpp $(KAFMEX_LINK)

")
endforeach()
string(REPLACE ";" ".mex " mex_list "${names}")
file(WRITE "${pkg}/src/Makefile"
"# Builds every kafmex plug-in as <name>.mex with mkoctfile; run by
# pkg install, which sets MKOCTFILE.
MKOCTFILE ?= mkoctfile
BASE_CXXFLAGS := $(shell $(MKOCTFILE) -p CXXFLAGS)
COMPILER := $(shell $(MKOCTFILE) -p CXX)
KAFMEX_CXXFLAGS := ${flags_compile} ${flags_hidden}
KAFMEX_LDFLAGS := $(shell $(MKOCTFILE) -p LDFLAGS)
KAFMEX_LINK :=
# 32-bit x86: the compiler, with Octave's flags, defines __i386__.
ifneq ($(shell echo | $(COMPILER) $(BASE_CXXFLAGS) -dM -E -x c++ - 2>/dev/null | grep -c '__i386__'),0)
  KAFMEX_CXXFLAGS += ${flags_x86_32}
endif
TARGET_MACHINE := $(shell $(COMPILER) -dumpmachine)
ifeq ($(filter %mingw% %cygwin% %msys%,$(TARGET_MACHINE)),)
  KAFMEX_CXXFLAGS += ${flags_threads}
  KAFMEX_LDFLAGS += ${flags_threads}
endif
ifneq ($(filter %linux%,$(TARGET_MACHINE)),)
  KAFMEX_LINK += ${flags_export_map}
endif

PLUGINS := ${mex_list}.mex
CORE_HEADERS := ${header_list}

all: $(PLUGINS)

${rules}clean:
\trm -f *.mex *.o

.PHONY: all clean
")

set(private_quoted "")
foreach(name IN LISTS private_names)
  string(APPEND private_quoted "'${name}', ")
endforeach()
string(REGEX REPLACE ", $" "" private_quoted "${private_quoted}")
file(WRITE "${pkg}/post_install.m"
"function post_install(desc)
% Puts each plug-in's help file beside its binary, so that help NAME shows
% it and the binary, not the help file's body, answers a call; moves each
% private binary into the private folder of the functions that call it.
  private_names = {${private_quoted}};
  for k = 1:numel(private_names)
    binary = dir(fullfile(desc.archprefix, '*', [private_names{k} '.mex']));
    if isempty(binary)
      error('kafmex:install:noBinary', 'No %s.mex under %s after the build.', ...
            private_names{k}, desc.archprefix);
    end
    target = fullfile(desc.dir, 'private');
    if ~exist(target, 'dir')
      mkdir(target);
    end
    [ok, msg] = movefile(fullfile(binary(1).folder, binary(1).name), target);
    if ~ok
      error('kafmex:install:copy', 'Cannot move %s into %s: %s', binary(1).name, target, msg);
    end
  end
  help_files = dir(fullfile('help', '*.m'));
  for k = 1:numel(help_files)
    [~, name] = fileparts(help_files(k).name);
    binary = dir(fullfile(desc.archprefix, '*', [name '.mex']));
    if isempty(binary)
      error('kafmex:install:noBinary', 'No %s.mex under %s after the build.', ...
            name, desc.archprefix);
    end
    [ok, msg] = copyfile(fullfile('help', help_files(k).name), binary(1).folder);
    if ~ok
      error('kafmex:install:copy', 'Cannot copy the help of %s: %s', name, msg);
    end
  end
end
")

execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar czf "${KAFMEX_OUT_DIR}/${pkg_name}.tar.gz" "${pkg_name}"
  WORKING_DIRECTORY "${stage}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "KafmexOctavePackage: tar failed")
endif()
list(LENGTH names count)
message(STATUS "Octave package ${KAFMEX_OUT_DIR}/${pkg_name}.tar.gz (${count} compiled files)")
