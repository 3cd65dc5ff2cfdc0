/*
 * Carries one request through from picture to page. The source is opened first, then
 * convertPicture calls back to open the output once a plan exists, and the page is finally
 * committed or abandoned. Failures come back inside the result, and those of opening, creating or
 * writing take their errno from whichever side failed, source or output.
 */
#include "app/file_run.h"

#include <memory>
#include <span>
#include <string_view>

#include "app/file_output.h"
#include "app/file_source.h"
#include "app/output_name.h"
#include "page/page_writer.h"

namespace quorvel {

PageBuffer::PageBuffer()
    : bytes_(std::make_unique_for_overwrite<char[]>(PageWriter::kFileBufferSize)) {}

// The span borrows the memory, so it is valid only while this PageBuffer lives.
std::span<char> PageBuffer::bytes() {
  return {bytes_.get(), PageWriter::kFileBufferSize};
}

ConversionResult convert(const ConversionRequest& request, std::span<char> buffer) {
  ConversionResult result;
  const bool fromStandardInput = request.picture == kStandardStream;
  const bool toStandardOutput = request.page == kStandardStream;
  FileSource source;
  // A failure to read says why; one to copy standard input is a failure of its own.
  const auto withSourceReason = [&](Failure f) {
    // Other kinds pass through unchanged, so a CannotWrite keeps the errno already taken from the
    // output.
    if (f.kind != FailureKind::CannotOpen) return f;
    if (source.storeFailed()) f.kind = FailureKind::CannotStoreInput;
    f.systemError = source.error();
    return f;
  };
  if (!(fromStandardInput ? source.openStandardInput() : source.open(request.picture))) {
    result.failure = withSourceReason(fail(FailureKind::CannotOpen));
    return result;
  }
  result.outputName = shownPageName(request.page);
  // This view borrows the request's strings, so the request must stay unchanged until
  // convertPicture returns.
  const std::string_view shownPath = !fromStandardInput ? std::string_view(request.picture)
                                     : request.inputName.empty()
                                         ? kStandardInputName
                                         : std::string_view(request.inputName);
  FileOutput output;
  Failure failure = convertPicture(
      source, shownPath, request.settings, output, buffer, result, [&](const ConversionPlan&) {
        // The page is renamed over its name when done, so it must never be the
        // picture itself.
        if (!toStandardOutput && source.isSameFileAs(request.page)) {
          return fail(FailureKind::WouldOverwriteSource);
        }
        if (!(toStandardOutput ? output.openStandardOutput()
                               : output.create(request.page, request.syncPage))) {
          Failure f = fail(FailureKind::CannotCreate);
          f.systemError = output.error();
          return f;
        }
        // An empty Failure tests as false, which means success here as in the result.
        return Failure{};
      });
  if (failure.kind == FailureKind::CannotWrite) failure.systemError = output.error();
  // A failure after the page was created leaves the earlier page as it was.
  const bool pageOpen = failure.kind != FailureKind::WouldOverwriteSource &&
                        failure.kind != FailureKind::CannotCreate;
  if (failure) {
    // Also reached when the output was never opened, as after WouldOverwriteSource.
    output.abandon();
    result.failure = pageOpen ? withSourceReason(failure) : failure;
    return result;
  }
  // The page takes its name only here, so a run whose writes all succeeded can still end in
  // CannotWrite.
  if (!output.finish()) {
    result.failure = fail(FailureKind::CannotWrite);
    result.failure.systemError = output.error();
  }
  return result;
}

}  // namespace quorvel
