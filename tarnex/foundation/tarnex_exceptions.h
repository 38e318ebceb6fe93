// The library's exception classes. Every failure is an exception; the
// application logs ClassName() beside the message, so each class answers with
// its own name.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnex {

// The general exception class: raised directly with a message where no
// specific class exists.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    virtual const char* ClassName() const noexcept { return "Exception"; }
};

#define TARNEX_DECLARE_EXCEPTION(Name, Base)                                \
    class Name : public Base {                                              \
    public:                                                                 \
        using Base::Base;                                                   \
        const char* ClassName() const noexcept override { return #Name; }   \
    };

// Runtime look-alikes (streams, files, conversions, the operating system).
TARNEX_DECLARE_EXCEPTION(EStreamError, Exception)
TARNEX_DECLARE_EXCEPTION(EFilerError, EStreamError)
TARNEX_DECLARE_EXCEPTION(EReadError, EFilerError)
TARNEX_DECLARE_EXCEPTION(EWriteError, EFilerError)
TARNEX_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
TARNEX_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
TARNEX_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
TARNEX_DECLARE_EXCEPTION(EConvertError, Exception)
TARNEX_DECLARE_EXCEPTION(EOSError, Exception)
TARNEX_DECLARE_EXCEPTION(EListError, Exception)
TARNEX_DECLARE_EXCEPTION(EInOutError, Exception)

// The library's own classes.
TARNEX_DECLARE_EXCEPTION(ECoordinateCheck, Exception)
TARNEX_DECLARE_EXCEPTION(EEncryptedData, Exception)
TARNEX_DECLARE_EXCEPTION(EFileMissing, Exception)
TARNEX_DECLARE_EXCEPTION(EOutOfRange, Exception)
TARNEX_DECLARE_EXCEPTION(ENetworkIsClosed, Exception)
TARNEX_DECLARE_EXCEPTION(ETooManyLinks, Exception)
TARNEX_DECLARE_EXCEPTION(ETooManyLinksAtNode, Exception)
TARNEX_DECLARE_EXCEPTION(EConfigFileCheckSumError, Exception)
TARNEX_DECLARE_EXCEPTION(EWrongVersion, Exception)
TARNEX_DECLARE_EXCEPTION(EWrongFileSize, Exception)
TARNEX_DECLARE_EXCEPTION(EWrongPercent, Exception)
TARNEX_DECLARE_EXCEPTION(EParallelLinks, Exception)
TARNEX_DECLARE_EXCEPTION(ENotConnected, Exception)
TARNEX_DECLARE_EXCEPTION(EWrongDegree, Exception)
TARNEX_DECLARE_EXCEPTION(EInvalidFieldIndex, Exception)
TARNEX_DECLARE_EXCEPTION(EFieldNameNotFound, Exception)
TARNEX_DECLARE_EXCEPTION(EInvalidParameter, Exception)
TARNEX_DECLARE_EXCEPTION(EInvalidFieldType, Exception)
TARNEX_DECLARE_EXCEPTION(ERoadNameFileNotOpen, Exception)
TARNEX_DECLARE_EXCEPTION(EDifferentDBFFilesStructure, Exception)
TARNEX_DECLARE_EXCEPTION(EBitArrayError, Exception)

#undef TARNEX_DECLARE_EXCEPTION

}  // namespace tarnex
