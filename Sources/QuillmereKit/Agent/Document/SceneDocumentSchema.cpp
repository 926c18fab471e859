// The JSON Schema (draft 2020-12) of the scene document, offered to assistants as the output
// schema of reading a scene. Keys stand in a fixed, readable order, so the text is written out here
// rather than produced by the JSON writer, which sorts keys.
#include "Agent/Document/SceneDocument.hpp"

namespace quillmere {

// Holds the schema as one raw string, so the compiler checks nothing inside it, and a change to
// the document's keys has to be made here by hand as well as in the key lists, toJSON and
// fromJSON. Each object sets additionalProperties to false, so an optional key such as icon is
// listed under properties but left out of required. An edge must match exactly one of two closed
// shapes, told apart by the constant in type; one with both child and from matches neither. Rules
// that span entries, such as counts matching the arrays, are left to SceneDocument::validate.
const std::string_view SceneDocument::jsonSchema = R"json({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "Quillmere scene",
  "description": "One version's canvas: nodes addressed by handle (n7) and the connections between them.",
  "type": "object",
  "additionalProperties": false,
  "required": [
    "format",
    "formatVersion",
    "project",
    "ref",
    "coordinates",
    "counts",
    "roots",
    "nodes",
    "edges"
  ],
  "properties": {
    "format": {
      "const": "quillmere.scene"
    },
    "formatVersion": {
      "const": 1
    },
    "project": {
      "type": "string",
      "description": "Project name (the file name without .qmere)."
    },
    "ref": {
      "type": "string",
      "pattern": "^v[1-9][0-9]*$",
      "description": "Version reference, e.g. v1."
    },
    "coordinates": {
      "type": "string"
    },
    "counts": {
      "type": "object",
      "additionalProperties": false,
      "required": [
        "nodes",
        "edges"
      ],
      "properties": {
        "nodes": {
          "type": "integer",
          "minimum": 0
        },
        "edges": {
          "type": "integer",
          "minimum": 0
        }
      }
    },
    "roots": {
      "type": "array",
      "items": {
        "$ref": "#/$defs/handle"
      },
      "description": "Nodes with no parent."
    },
    "nodes": {
      "type": "array",
      "items": {
        "$ref": "#/$defs/node"
      }
    },
    "edges": {
      "type": "array",
      "items": {
        "$ref": "#/$defs/edge"
      }
    },
    "categories": {
      "type": "array",
      "items": {
        "type": "object",
        "additionalProperties": false,
        "required": [
          "name",
          "colour",
          "meaning"
        ],
        "properties": {
          "name": {
            "type": "string"
          },
          "colour": {
            "$ref": "#/$defs/colour"
          },
          "meaning": {
            "type": "string"
          }
        }
      }
    }
  },
  "$defs": {
    "handle": {
      "type": "string",
      "pattern": "^n[1-9][0-9]*$"
    },
    "creator": {
      "enum": [
        "user",
        "agent"
      ]
    },
    "colour": {
      "enum": [
        "blue",
        "green",
        "orange",
        "purple",
        "pink",
        "teal",
        "red",
        "yellow"
      ]
    },
    "node": {
      "type": "object",
      "additionalProperties": false,
      "required": [
        "handle",
        "shape",
        "title",
        "detail",
        "position",
        "size",
        "scale",
        "stack",
        "placedByUser",
        "createdBy",
        "parents",
        "children",
        "related"
      ],
      "properties": {
        "handle": {
          "$ref": "#/$defs/handle"
        },
        "shape": {
          "enum": [
            "rectangle",
            "circle",
            "diamond"
          ]
        },
        "title": {
          "type": "string"
        },
        "detail": {
          "type": "string",
          "description": "A rectangle's or circle's smaller lower text; empty for diamonds."
        },
        "icon": {
          "type": "string",
          "description": "Outline icon on the node's left border, by catalogue slug, e.g. database. Absent when the node has none."
        },
        "category": {
          "type": "string"
        },
        "colour": {
          "$ref": "#/$defs/colour"
        },
        "format": {
          "enum": [
            "outline",
            "full"
          ]
        },
        "position": {
          "type": "object",
          "additionalProperties": false,
          "required": [
            "x",
            "y"
          ],
          "properties": {
            "x": {
              "type": "number"
            },
            "y": {
              "type": "number"
            }
          },
          "description": "Centre in canvas points; y grows downward."
        },
        "size": {
          "type": "object",
          "additionalProperties": false,
          "required": [
            "width",
            "height"
          ],
          "properties": {
            "width": {
              "type": "number"
            },
            "height": {
              "type": "number"
            }
          }
        },
        "scale": {
          "type": "number",
          "exclusiveMinimum": 0
        },
        "stack": {
          "type": "integer",
          "minimum": 1,
          "description": "Draw order, 1 = bottom."
        },
        "placedByUser": {
          "type": "boolean"
        },
        "createdBy": {
          "$ref": "#/$defs/creator"
        },
        "agentName": {
          "type": "string"
        },
        "parents": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/handle"
          }
        },
        "children": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/handle"
          }
        },
        "related": {
          "type": "array",
          "items": {
            "$ref": "#/$defs/handle"
          }
        }
      }
    },
    "edge": {
      "oneOf": [
        {
          "type": "object",
          "additionalProperties": false,
          "required": [
            "type",
            "child",
            "parent",
            "text",
            "createdBy"
          ],
          "properties": {
            "type": {
              "const": "child-of"
            },
            "child": {
              "$ref": "#/$defs/handle"
            },
            "parent": {
              "$ref": "#/$defs/handle"
            },
            "text": {
              "type": "string"
            },
            "createdBy": {
              "$ref": "#/$defs/creator"
            },
            "agentName": {
              "type": "string"
            }
          }
        },
        {
          "type": "object",
          "additionalProperties": false,
          "required": [
            "type",
            "from",
            "to",
            "text",
            "createdBy"
          ],
          "properties": {
            "type": {
              "const": "relates-to"
            },
            "from": {
              "$ref": "#/$defs/handle"
            },
            "to": {
              "$ref": "#/$defs/handle"
            },
            "text": {
              "type": "string"
            },
            "createdBy": {
              "$ref": "#/$defs/creator"
            },
            "agentName": {
              "type": "string"
            }
          }
        }
      ]
    }
  }
})json";

}  // namespace quillmere
