# The packed product bundles of this build: `zarvik pack` turns data/products into the
# content server's layout under ${CMAKE_BINARY_DIR}/content, which the embedded content
# server of `zarvik play` and `zarvik demo` serves. Re-packed whenever a file under
# data/products (or the packer) changes; without products the folder is an empty store.
set(ZARVIK_PRODUCTS_DIR ${PROJECT_SOURCE_DIR}/data/products CACHE PATH "product sources packed into the build's content store")
set(zk_products_dir ${ZARVIK_PRODUCTS_DIR})
set(zk_packed_content_dir ${CMAKE_BINARY_DIR}/content)
set(zk_packed_stamp ${CMAKE_BINARY_DIR}/content.stamp)

file(GLOB_RECURSE zk_product_files CONFIGURE_DEPENDS ${zk_products_dir}/*)
list(SORT zk_product_files)
# A list of the source files: changes when one is added or removed, so that a removed
# file also re-packs (its own time stamp is gone).
string(REPLACE ";" "\n" zk_product_list "${zk_product_files}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/content.sources CONTENT "${zk_product_list}\n" @ONLY)

# Packed into a fresh folder that then replaces the old one, so a removed product leaves
# no bundle behind and a failed pack keeps the last good store.
if(EXISTS ${zk_products_dir})
  set(zk_pack_step COMMAND $<TARGET_FILE:zarvik> pack --products ${zk_products_dir} --out ${zk_packed_content_dir}.new)
else()
  set(zk_pack_step COMMAND ${CMAKE_COMMAND} -E make_directory ${zk_packed_content_dir}.new)
endif()
add_custom_command(OUTPUT ${zk_packed_stamp}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zk_packed_content_dir}.new
  ${zk_pack_step}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zk_packed_content_dir}
  COMMAND ${CMAKE_COMMAND} -E rename ${zk_packed_content_dir}.new ${zk_packed_content_dir}
  COMMAND ${CMAKE_COMMAND} -E touch ${zk_packed_stamp}
  DEPENDS ${zk_product_files} ${CMAKE_BINARY_DIR}/content.sources zk_pack
  COMMENT "Packing ${zk_products_dir} into ${zk_packed_content_dir}"
  VERBATIM)
add_custom_target(zk_packed_content ALL DEPENDS ${zk_packed_stamp})
add_dependencies(zk_packed_content zarvik)
