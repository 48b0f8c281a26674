#pragma once
// What every key of the model file means to a modeller, keyed by the names the reader accepts.
// Ranges and defaults are not repeated here: the field reference and the schema take them from
// the field table (model_file_fields.h), so the documentation cannot drift from the reader.

#include <string>
#include <vector>

namespace Kwe::Fluvix::FluvixModel::ModelFileDocs {

// One object of the file whose keys are documented together.
struct ObjectDoc {
  const char* id;         // "node", "link", "settings", ...; FieldDoc::object refers to it
  const char* title;      // heading of the reference section
  const char* where;      // JSON pointer pattern of the object, "*" for any entry ("/nodes/*")
  const char* schema;     // JSON pointer of its "properties" in model.schema.json
  const char* intro;      // Markdown paragraph under the heading
};

struct FieldDoc {
  const char* object;   // ObjectDoc::id
  const char* key;      // the key exactly as the reader accepts it
  const char* group;    // sub-heading: node kind, link use, ...
  const char* meaning;  // Markdown, in a modeller's words
  const char* unit;     // "" when the value has no unit
  const char* def;      // the default when the field table has none ("" when it has one)
  const char* process;  // what reads it, and whether the engine simulates it yet
  const char* example;  // object members as written in the file: "\"min\": 50"
};

// A sub-heading of an object's section, in the order the page shows them.
struct GroupDoc {
  const char* object;
  const char* group;  // FieldDoc::group
  const char* intro;  // Markdown paragraph, "" for none
};

// The documentation tables: the page's objects, their sub-headings, and every field, in page order.
const std::vector<ObjectDoc>& Objects();
const std::vector<GroupDoc>& Groups();
const std::vector<FieldDoc>& Fields();
// The page's opening: units and conventions shared by every field (Markdown).
const char* Conventions();

// The Markdown field reference (docs/model-fields.md). `schemaText` is the schema the page
// takes each value's kind from.
std::string RenderReference(const std::string& schemaText);

// The schema with every documented property's "description", "default", "minimum" and
// "maximum" set from the documentation and the field table; other content is kept as it is.
// Throws FluvixException when the schema lacks a documented property.
std::string UpdateSchema(const std::string& schemaText);

}  // namespace Kwe::Fluvix::FluvixModel::ModelFileDocs
