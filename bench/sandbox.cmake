# sandbox_throughput: signed orders per second against scanpay-sandbox, one fresh TLS connection per
# request from two client threads, beside the bare TLS handshake rate against the same server.
add_executable(sandbox_throughput ${CMAKE_CURRENT_LIST_DIR}/sandbox_throughput.cpp)
target_link_libraries(sandbox_throughput PRIVATE OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
                                                 Threads::Threads scanpay_options)
target_compile_definitions(sandbox_throughput PRIVATE SCANPAY_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(sandbox_throughput scanpay-sandbox)
