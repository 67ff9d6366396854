#ifndef OPTS_INIDOC_HOLDS_H_
#define OPTS_INIDOC_HOLDS_H_

namespace inidoc {

// Hold a document's lock for a scope, as its operations take it (only while
// BlockMode is on: the document's lockShared and lockExclusive decide):
//   SharedHold hold(file);  // shared until the end of the scope
// Templates, so that the document's own header can use them before the
// document is complete.
template <class Document>
class SharedHold {
 public:
  explicit SharedHold(const Document& held) : f(held) { f.lockShared(); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;
  ~SharedHold() { f.unlockShared(); }

 private:
  const Document& f;
};

template <class Document>
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const Document& held) : f(held) { f.lockExclusive(); }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  ~ExclusiveHold() { f.unlockExclusive(); }

 private:
  const Document& f;
};

}  // namespace inidoc

#endif  // OPTS_INIDOC_HOLDS_H_
