#include "boardsetup/queries.hpp"

#include "kv-json/codec.hpp"

namespace korvane::boardsetup {

namespace {

using kv_json::dflt;
using kv_json::FieldInfo;
using kv_json::opt;
using kv_json::RecordInfo;
using kv_json::req;

// "rules" and "nets" may be left out but are never null: they are defaulted, not optional.
const FieldInfo QUERY_FIELDS[] = {
    opt<&Query::process>("process"),
    req<&Query::layers>("layers"),
    req<&Query::options>("options"),
};
const RecordInfo QUERY{"struct Query", QUERY_FIELDS};

const FieldInfo PRESET_QUERY_FIELDS[] = {
    opt<&PresetQuery::process>("process"),
    req<&PresetQuery::layers>("layers"),
    req<&PresetQuery::options>("options"),
    dflt<&PresetQuery::rules>("rules"),
};
const RecordInfo PRESET_QUERY{"struct PresetQuery", PRESET_QUERY_FIELDS};

const FieldInfo PAIR_QUERY_FIELDS[] = {
    req<&PairQuery::width>("width"),
    req<&PairQuery::gap>("gap"),
    opt<&PairQuery::impedance>("impedance"),
};
const RecordInfo PAIR_QUERY{"struct PairQuery", PAIR_QUERY_FIELDS};

const FieldInfo CLASS_QUERY_FIELDS[] = {
    req<&ClassQuery::id>("id"),
    req<&ClassQuery::width>("width"),
    opt<&ClassQuery::clearance>("clearance"),
    opt<&ClassQuery::impedance>("impedance"),
    opt<&ClassQuery::pair>("pair"),
    dflt<&ClassQuery::nets>("nets"),
};
const RecordInfo CLASS_QUERY{"struct ClassQuery", CLASS_QUERY_FIELDS};

const FieldInfo IMPEDANCE_QUERY_FIELDS[] = {
    opt<&ImpedanceQuery::process>("process"),
    req<&ImpedanceQuery::layers>("layers"),
    req<&ImpedanceQuery::options>("options"),
    dflt<&ImpedanceQuery::rules>("rules"),
    req<&ImpedanceQuery::net_class>("class"),
};
const RecordInfo IMPEDANCE_QUERY{"struct ImpedanceQuery", IMPEDANCE_QUERY_FIELDS};

}  // namespace

const RecordInfo& json_record(kv_json::Tag<Query>) {
  return QUERY;
}
const RecordInfo& json_record(kv_json::Tag<PresetQuery>) {
  return PRESET_QUERY;
}
const RecordInfo& json_record(kv_json::Tag<PairQuery>) {
  return PAIR_QUERY;
}
const RecordInfo& json_record(kv_json::Tag<ClassQuery>) {
  return CLASS_QUERY;
}
const RecordInfo& json_record(kv_json::Tag<ImpedanceQuery>) {
  return IMPEDANCE_QUERY;
}

}  // namespace korvane::boardsetup
