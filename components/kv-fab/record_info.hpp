// The record description of a kv-fab record from its field table, for the .cpp files
// that declare them: KV_FAB_RECORD(Estimates, ESTIMATES_FIELDS) defines
// json_record(kv_json::Tag<Estimates>) with the table's key order. Include it in no header.
#pragma once

#include "kv-json/record.hpp"

#define KV_FAB_RECORD(T, FIELDS)                                          \
  const kv_json::RecordInfo& json_record(kv_json::Tag<T>) {               \
    static constexpr auto ORDER = kv_json::key_order(FIELDS);             \
    static constexpr kv_json::RecordInfo INFO{                            \
        .expecting = "struct " #T, .fields = FIELDS, .key_order = ORDER}; \
    return INFO;                                                          \
  }
