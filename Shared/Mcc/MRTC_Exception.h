// Exceptions and the exception log. Every error of the system is a CCException thrown
// by value; constructing one reports it to the system log and the exception log.
// Each exception keeps its own function, location and message texts, so an exception
// made during unwinding or on another thread never rewrites another one's report.
#ifndef MRTC_EXCEPTION_H
#define MRTC_EXCEPTION_H

#include "Mrtc.h"
#include "MRTC_Str.h"

// One exception's description; also the entry type of the exception log.
class CCExceptionInfo
{
public:
	int32 m_ErrorValue;
	CCExceptionInfo* m_pNext; // owned chain, null when thrown
	TFStr<252> m_Function;    // "%s::%s" of the source's class and the function
	TFStr<252> m_Location;    // normally "Line %d, %s"
	TFStr<252> m_Message;

	CCExceptionInfo();
	// Copies the error value and the texts; the target's chain is left untouched.
	CCExceptionInfo(const CCExceptionInfo& _Other);
	CCExceptionInfo& operator=(const CCExceptionInfo& _Other);
	~CCExceptionInfo() {}
};

class CCException
{
protected:
	CCExceptionInfo m_Info;

	void Construct(const CObj* _pSource, const char* _pFunction, const char* _pLocation, const char* _pMessage,
		int32 _ErrorValue);
	CCException() {}

public:
	// Source object or null, function name, location text, message text, error value.
	// Texts are copied as text (never used as formats) and cut to 251 characters.
	CCException(const CObj* _pSource, const char* _pFunction, const char* _pLocation, const char* _pMessage,
		int32 _ErrorValue = 0);
	// Copies own a copy of the chain, so a copy and its source free their own.
	CCException(const CCException& _Other);
	CCException& operator=(const CCException& _Other);
	virtual ~CCException();

	// Sends the exception to the system log ("ERROR: ...") and the exception log.
	virtual void Report();
	// Takes the other exception's error value and texts; frees the other's chain.
	virtual void CopyInfo(CCException _Other);
	virtual int32 GetErrorValue() const;
	virtual CCExceptionInfo* GetExceptionInfo();

	const char* GetFunction() const { return m_Info.m_Function.Str(); }
	const char* GetLocation() const { return m_Info.m_Location.Str(); }
	const char* GetMessage() const { return m_Info.m_Message.Str(); }
	// "%s   (%s, %s)" of message, function and location.
	TFStr<252> GetExceptionText() const;

	// Frees the chain behind an info record, recursively, and clears the link.
	static void FreeChain(CCExceptionInfo* _pInfo);
};

class CCExceptionMemory : public CCException
{
public:
	// Message "Out of memory.", error value 0.
	CCExceptionMemory(const CObj* _pSource, const char* _pFunction, const char* _pLocation);
};

class CCExceptionFile : public CCException
{
public:
	// With a non-zero error number the message becomes strerror(errno) + "  (" + message
	// + ")", cut to 251 characters; the error number becomes the error value.
	CCExceptionFile(const CObj* _pSource, const char* _pFunction, const char* _pLocation, const char* _pMessage,
		int32 _ErrNo);
};

class CCExceptionGraphicsHAL : public CCException
{
public:
	CCExceptionGraphicsHAL(const CObj* _pSource, const char* _pFunction, const char* _pLocation, const char* _pMessage,
		int32 _ErrorValue = 0);
};

// "Line %d, %s".
TFStr<252> MRTC_Location(int _Line, const char* _pFile);
// "%s   (%s, %s)" of the latest exception constructed in the process (message,
// function, location). Prefer CCException::GetExceptionText for a caught exception.
TFStr<252> MRTC_ExceptionText();
// Throws CCException with no source, the given function and message, error value 0.
[[noreturn]] void MRTC_ThrowError(const char* _pFunction, const char* _pMessage);

#define MRTC_LOCATION MRTC_Location(__LINE__, MRTC_SOURCE_FILE).Str()
// Throw conventions: inside a member function the object is the source.
#define ThrowError(Func, Msg) throw CCException(this, Func, MRTC_LOCATION, Msg, 0)
#define ThrowError_static(Func, Msg) throw CCException(nullptr, Func, MRTC_LOCATION, Msg, 0)
#define ThrowMemError(Func) throw CCExceptionMemory(this, Func, MRTC_LOCATION)
#define ThrowMemError_static(Func) throw CCExceptionMemory(nullptr, Func, MRTC_LOCATION)
#define ThrowFileError(Func, Msg, ErrNo) throw CCExceptionFile(this, Func, MRTC_LOCATION, Msg, ErrNo)
#define ThrowFileError_static(Func, Msg, ErrNo) throw CCExceptionFile(nullptr, Func, MRTC_LOCATION, Msg, ErrNo)

// ---------------------------------------------------------------------------------
// Exception log: a ring of the most recent exceptions, newest first, and the
// exception report. Registered as "SYSTEM.EXCEPTIONLOG". Every operation runs under
// the global lock.
// ---------------------------------------------------------------------------------
class CCExceptionLog : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	CCExceptionInfo* m_pHead;
	CStr m_FileName;
	int m_nEntries;
	int m_Capacity;
	int m_iUnread;

public:
	CCExceptionLog();
	~CCExceptionLog();

	virtual void SetFileName(const CStr& _FileName);
	virtual void SetCapacity(int _nEntries);
	virtual void AddEntry(const CCExceptionInfo* _pInfo);
	virtual bool HasExceptionInfo();
	virtual CCExceptionInfo* PeekExceptionInfo();
	virtual CCExceptionInfo PopExceptionInfo();
	virtual CCExceptionInfo* GetFirstExceptionInfo();
	virtual void WriteReport();

	void Clear();
	int GetNumEntries() const { return m_nEntries; }
	int GetCapacity() const { return m_Capacity; }
	int GetUnreadIndex() const { return m_iUnread; }

	// The two texts the report is made of (debugger text and box text).
	void BuildReport(CStr& _DebuggerText, CStr& _BoxText);
};

// Message box of the system's fatal reports; replaced by the window layer. The
// default writes the title and text to standard error.
typedef void (*PFN_MRTC_MessageBox)(const char* _pTitle, const char* _pText);
PFN_MRTC_MessageBox MRTC_SetMessageBoxHook(PFN_MRTC_MessageBox _pfn);
void MRTC_MessageBox(const char* _pTitle, const char* _pText);

#endif
