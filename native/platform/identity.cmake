# Each executable carries its own property list in the ELF section __info_plist, read back by
# infoPlistValue() through the linker's __start_/__stop_ symbols.
target_sources(zuvo_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/info_plist.cpp)

# zuvo_embed_info_plist(target plist): places the XML file into the target's section.
function(zuvo_embed_info_plist target plist)
  get_filename_component(plist ${plist} ABSOLUTE)
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_info_plist.S)
  file(WRITE ${asm}
    "\t.section __info_plist,\"a\",@progbits\n"
    "\t.incbin \"${plist}\"\n"
    "\t.section .note.GNU-stack,\"\",@progbits\n")
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${plist})
  target_sources(${target} PRIVATE ${asm})
endfunction()
