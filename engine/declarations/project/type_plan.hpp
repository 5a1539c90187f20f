// The answer to a project-wide type change: the declaration it changes and the transaction that does it.
#pragma once

#include <string>

#include "engine/json/value.hpp"
#include "engine/source/span.hpp"
#include "engine/transactions/transaction.hpp"

namespace hdl_engine::declarations::project {

struct DeclarationTarget {
  std::string document;       // the document that holds the declaration
  source::Span module;        // the enclosing module or design unit
  source::Span declaration;   // the declaration statement
  std::string name;           // the declared name

  // {"declaration", "document", "module", "name"}
  json::Value to_value() const;
};

struct TypePlan {
  DeclarationTarget declaration;
  transactions::Transaction transaction;  // for the request op "transaction"

  // {"declaration", "transaction"}
  json::Value to_value() const;
};

}  // namespace hdl_engine::declarations::project
