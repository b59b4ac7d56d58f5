// Exceptions, their report, and the exception log.
#include "MRTC_Exception.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Thread.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// ---------------------------------------------------------------------------------
// The texts of the latest exception constructed in the process, for MRTC_ExceptionText.
// Plain arrays, so they are usable before any constructor has run.
// ---------------------------------------------------------------------------------
static std::mutex g_LatestExceptionLock;
// Written together under g_LatestExceptionLock in Construct and read together in
// MRTC_ExceptionText, so the three texts come from the same exception.
static char g_LatestFunction[252];
static char g_LatestLocation[252];
static char g_LatestMessage[252];

static void MRTC_CopyCut(char* _pDst, const char* _pSrc)
{
	// At most 251 characters are taken, which leaves the last byte of the 252-byte arrays for the
	// terminator.
	size_t Len = strnlen(_pSrc, 251);
	memcpy(_pDst, _pSrc, Len);
	_pDst[Len] = 0;
}

// The message comes first, so when the joined text passes 251 characters the location is cut
// first, then the function. A message of 251 characters leaves room for neither.
static TFStr<252> MRTC_FormatExceptionText(const char* _pMessage, const char* _pFunction, const char* _pLocation)
{
	TFStr<252> Text;
	char Buffer[4096];
	MRTC_snprintf(Buffer, sizeof(Buffer), "%s   (%s, %s)", _pMessage, _pFunction, _pLocation);
	Text.Capture(Buffer);
	return Text;
}

// Returns the text by value. MRTC_LOCATION takes Str() of that temporary, so the pointer is good
// only until the throw expression ends, and Construct must copy it.
TFStr<252> MRTC_Location(int _Line, const char* _pFile)
{
	return TFStr<252>("Line %d, %s", _Line, _pFile ? _pFile : "");
}

TFStr<252> MRTC_ExceptionText()
{
	std::lock_guard<std::mutex> Lock(g_LatestExceptionLock);
	return MRTC_FormatExceptionText(g_LatestMessage, g_LatestFunction, g_LatestLocation);
}

// MRTC_LOCATION expands here, so the location names the line below for every caller. The function
// name and message are what tell the callers apart.
void MRTC_ThrowError(const char* _pFunction, const char* _pMessage)
{
	throw CCException(nullptr, _pFunction, MRTC_LOCATION, _pMessage, 0);
}

// ---------------------------------------------------------------------------------
// CCExceptionInfo
// ---------------------------------------------------------------------------------
CCExceptionInfo::CCExceptionInfo() : m_ErrorValue(0), m_pNext(nullptr)
{
}

// The new record starts with no chain. Sharing m_pNext would give two owners to one chain;
// CCException makes its own deep copy instead.
CCExceptionInfo::CCExceptionInfo(const CCExceptionInfo& _Other)
	: m_ErrorValue(_Other.m_ErrorValue), m_pNext(nullptr), m_Function(_Other.m_Function),
	  m_Location(_Other.m_Location), m_Message(_Other.m_Message)
{
}

// Leaves m_pNext alone, and CCExceptionLog::AddEntry depends on this: it overwrites a node that is
// already linked into the log's list.
CCExceptionInfo& CCExceptionInfo::operator=(const CCExceptionInfo& _Other)
{
	m_ErrorValue = _Other.m_ErrorValue;
	m_Function = _Other.m_Function;
	m_Location = _Other.m_Location;
	m_Message = _Other.m_Message;
	return *this;
}

// ---------------------------------------------------------------------------------
// CCException
// ---------------------------------------------------------------------------------

// The function name after its leading "<class>::" when that class is the source's own
// class (the last name of _pSource, template arguments aside), so the function text
// names the class once: "class CZdkDlg" and "CZdkDlg::Convert" give
// "class CZdkDlg::Convert". Any other function name is returned whole.
static const char* MRTC_SkipOwnClass(const char* _pSource, const char* _pFunction)
{
	// The last name of the source: after its last "::" outside template brackets and
	// after the leading word and blank ("class ").
	const char* pName = strchr(_pSource, ' ');
	pName = pName ? pName + 1 : _pSource;
	// Depth counts open brackets, so a "::" inside template arguments does not count. For "class
	// TList<NS::CItem>" the name stays "TList<NS::CItem>" and is compared as "TList".
	int Depth = 0;
	for (const char* p = pName; *p; p++)
	{
		if (*p == '<' || *p == '(')
			Depth++;
		else if ((*p == '>' || *p == ')') && Depth > 0)
			Depth--;
		else if (Depth == 0 && p[0] == ':' && p[1] == ':')
			pName = p + 2;
	}
	size_t Len = strcspn(pName, "<");
	// Both colons must follow the name, so class "CZdk" does not match "CZdkDlg::Convert". An
	// empty source gives Len 0 and the function name comes back whole. For "CZdkDlg" Len is 7, and
	// the return below skips 9 characters.
	if (Len == 0 || strncmp(_pFunction, pName, Len) != 0 || _pFunction[Len] != ':' || _pFunction[Len + 1] != ':')
		return _pFunction;
	return _pFunction + Len + 2;
}
static CCExceptionInfo* MRTC_CopyChain(const CCExceptionInfo* _pNode)
{
	CCExceptionInfo* pFirst = nullptr;
	// ppLast points at the link to fill next, first pFirst and then the m_pNext of the newest
	// copy, so the order is kept without a special case for the first node.
	CCExceptionInfo** ppLast = &pFirst;
	for (; _pNode; _pNode = _pNode->m_pNext)
	{
		// This runs while exceptions are being copied, so a failed allocation ends the chain early
		// instead of throwing. Each copy starts with a null link, so the shortened chain is still
		// terminated.
		CCExceptionInfo* pCopy = new (std::nothrow) CCExceptionInfo(*_pNode);
		if (!pCopy)
			break;
		*ppLast = pCopy;
		ppLast = &pCopy->m_pNext;
	}
	return pFirst;
}

// Shared by the constructors that create a new exception. It fills m_Info, publishes the texts as
// the latest ones, then reports. The copy constructor does not come through here, so copying an
// exception does not log it again.
void CCException::Construct(const CObj* _pSource, const char* _pFunction, const char* _pLocation,
	const char* _pMessage, int32 _ErrorValue)
{
	m_Info.m_ErrorValue = 0;
	m_Info.m_pNext = nullptr;

	char Source[256];
	Source[0] = 0;
	if (_pSource)
		MRTC_TypeName(typeid(*_pSource), Source, sizeof(Source));

	char Buffer[1024];
	const char* pFunction = _pFunction ? _pFunction : "";
	// With no source object the text starts with the bare "::", as in "::Convert".
	MRTC_snprintf(Buffer, sizeof(Buffer), "%s::%s", Source, MRTC_SkipOwnClass(Source, pFunction));
	m_Info.m_Function.Capture(Buffer);
	m_Info.m_Location.Capture(_pLocation ? _pLocation : "");
	m_Info.m_Message.Capture(_pMessage ? _pMessage : "");
	m_Info.m_ErrorValue = _ErrorValue;

	{
		// The block ends the lock before Report runs. Report takes the log's global lock, and an
		// exception constructed while reporting would otherwise wait on this non-recursive mutex
		// on its own thread.
		std::lock_guard<std::mutex> Lock(g_LatestExceptionLock);
		MRTC_CopyCut(g_LatestFunction, m_Info.m_Function.Str());
		MRTC_CopyCut(g_LatestLocation, m_Info.m_Location.Str());
		MRTC_CopyCut(g_LatestMessage, m_Info.m_Message.Str());
	}

	// Called during construction, so the virtual call reaches the Report of the class whose
	// constructor is running, not an override in a class derived further.
	Report();
}

CCException::CCException(const CObj* _pSource, const char* _pFunction, const char* _pLocation,
	const char* _pMessage, int32 _ErrorValue)
{
	Construct(_pSource, _pFunction, _pLocation, _pMessage, _ErrorValue);
}

CCException::CCException(const CCException& _Other) : m_Info(_Other.m_Info)
{
	m_Info.m_pNext = MRTC_CopyChain(_Other.m_Info.m_pNext);
}

CCException& CCException::operator=(const CCException& _Other)
{
	// Without this test, self-assignment would free the chain that is about to be copied.
	if (this != &_Other)
	{
		// The old chain must go first: the record assignment keeps m_pNext, and the line after it
		// overwrites that link.
		FreeChain(&m_Info);
		m_Info = _Other.m_Info;
		m_Info.m_pNext = MRTC_CopyChain(_Other.m_Info.m_pNext);
	}
	return *this;
}

CCException::~CCException()
{
	FreeChain(&m_Info);
}

// The record itself is not deleted, only what hangs behind it, so it may be a member such as
// m_Info. The loop walks the chain; each node's link is cleared before the inner call, so that
// call returns at once and the depth does not grow with the length.
void CCException::FreeChain(CCExceptionInfo* _pInfo)
{
	if (!_pInfo)
		return;
	CCExceptionInfo* pNode = _pInfo->m_pNext;
	_pInfo->m_pNext = nullptr;
	while (pNode)
	{
		CCExceptionInfo* pNext = pNode->m_pNext;
		pNode->m_pNext = nullptr;
		FreeChain(pNode);
		delete pNode;
		pNode = pNext;
	}
}

TFStr<252> CCException::GetExceptionText() const
{
	return MRTC_FormatExceptionText(m_Info.m_Message.Str(), m_Info.m_Function.Str(), m_Info.m_Location.Str());
}

void CCException::Report()
{
	TFStr<252> Text = GetExceptionText();
	char Line[300];
	MRTC_snprintf(Line, sizeof(Line), "ERROR: %s", Text.Str());
	LogToSystemLog(Line);

	// When no log is registered under this name, the exception goes to the system log only.
	TPtr<CCExceptionLog> spLog = MRTC_GetRegisteredObject<CCExceptionLog>("SYSTEM.EXCEPTIONLOG");
	if (spLog)
		spLog->AddEntry(&m_Info);
}

// The parameter is already a deep copy, so the chain freed below belongs to that copy and the
// caller's exception keeps its own. This object's chain stays as it was.
void CCException::CopyInfo(CCException _Other)
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	m_Info = _Other.m_Info;
	FreeChain(&_Other.m_Info);
}

int32 CCException::GetErrorValue() const
{
	return m_Info.m_ErrorValue;
}

CCExceptionInfo* CCException::GetExceptionInfo()
{
	return &m_Info;
}

// Starts from the protected default constructor, which reports nothing, so the Construct call
// gives exactly one report.
CCExceptionMemory::CCExceptionMemory(const CObj* _pSource, const char* _pFunction, const char* _pLocation)
{
	Construct(_pSource, _pFunction, _pLocation, "Out of memory.", 0);
}

CCExceptionFile::CCExceptionFile(const CObj* _pSource, const char* _pFunction, const char* _pLocation,
	const char* _pMessage, int32 _ErrNo)
{
	if (_ErrNo)
	{
		char ErrText[256];
		// This form of strerror_r returns the text's address, which need not be ErrText, so only
		// pErr is used.
		const char* pErr = strerror_r(_ErrNo, ErrText, sizeof(ErrText));
		char Buffer[1024];
		MRTC_snprintf(Buffer, sizeof(Buffer), "%s  (%s)", pErr ? pErr : "", _pMessage ? _pMessage : "");
		Construct(_pSource, _pFunction, _pLocation, Buffer, _ErrNo);
	}
	else
		Construct(_pSource, _pFunction, _pLocation, _pMessage, _ErrNo);
}

CCExceptionGraphicsHAL::CCExceptionGraphicsHAL(const CObj* _pSource, const char* _pFunction, const char* _pLocation,
	const char* _pMessage, int32 _ErrorValue)
{
	Construct(_pSource, _pFunction, _pLocation, _pMessage, _ErrorValue);
}

// ---------------------------------------------------------------------------------
// Message box
// ---------------------------------------------------------------------------------
static void MRTC_DefaultMessageBox(const char* _pTitle, const char* _pText)
{
	fprintf(stderr, "%s\n%s\n", _pTitle, _pText);
}

static PFN_MRTC_MessageBox g_pfnMessageBox = nullptr;

// Returns the previous hook so that a caller can put it back. Passing null brings back the default
// output to standard error.
PFN_MRTC_MessageBox MRTC_SetMessageBoxHook(PFN_MRTC_MessageBox _pfn)
{
	PFN_MRTC_MessageBox pPrev = g_pfnMessageBox;
	g_pfnMessageBox = _pfn;
	return pPrev;
}

void MRTC_MessageBox(const char* _pTitle, const char* _pText)
{
	if (g_pfnMessageBox)
		g_pfnMessageBox(_pTitle, _pText);
	else
		MRTC_DefaultMessageBox(_pTitle, _pText);
}

// ---------------------------------------------------------------------------------
// CCExceptionLog
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_DYNAMIC(CCExceptionLog, CReferenceCount);

// The list holds m_Capacity nodes from the start, used ones first and newest at the head.
// m_iUnread is the index of the oldest unread entry, or -1 when there is none.
CCExceptionLog::CCExceptionLog() : m_pHead(nullptr), m_nEntries(0), m_Capacity(0), m_iUnread(-1)
{
	Clear();
	SetCapacity(20);
}

CCExceptionLog::~CCExceptionLog()
{
	Clear();
}

// Frees the blank nodes too and sets the capacity to 0, so AddEntry drops everything until
// SetCapacity is called again.
void CCExceptionLog::Clear()
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	CCExceptionInfo* pNode = m_pHead;
	while (pNode)
	{
		CCExceptionInfo* pNext = pNode->m_pNext;
		delete pNode;
		pNode = pNext;
	}
	m_pHead = nullptr;
	m_nEntries = 0;
	m_Capacity = 0;
	m_iUnread = -1;
}

void CCExceptionLog::SetFileName(const CStr& _FileName)
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	m_FileName = _FileName;
}

// Discards the present entries and allocates all nodes up front, so AddEntry needs no memory even
// when the error being logged is a lack of it. Clear takes the same lock again, so the global lock
// must allow re-entry by its owner.
void CCExceptionLog::SetCapacity(int _nEntries)
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	Clear();
	CCExceptionInfo** ppLast = &m_pHead;
	int n = 0;
	for (; n < _nEntries; n++)
	{
		CCExceptionInfo* pNode = new (std::nothrow) CCExceptionInfo;
		if (!pNode)
			break;
		*ppLast = pNode;
		ppLast = &pNode->m_pNext;
	}
	// Counts the nodes really obtained, which may be fewer than requested. A zero or negative
	// request leaves an empty list.
	m_Capacity = n;
}

void CCExceptionLog::AddEntry(const CCExceptionInfo* _pInfo)
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	if (!m_pHead || !_pInfo)
		return;

	// Re-use the oldest node: move the last node to the head.
	if (m_pHead->m_pNext)
	{
		CCExceptionInfo* pPrev = m_pHead;
		// Stops at the node before the last, so the last can be unlinked. Nodes A, B, C become C,
		// A, B, and C is then overwritten.
		while (pPrev->m_pNext->m_pNext)
			pPrev = pPrev->m_pNext;
		CCExceptionInfo* pLast = pPrev->m_pNext;
		pPrev->m_pNext = nullptr;
		pLast->m_pNext = m_pHead;
		m_pHead = pLast;
	}
	// Each entry keeps its own copy of the texts.
	*m_pHead = *_pInfo;

	if (m_nEntries < m_Capacity)
		m_nEntries++;
	// Every older entry has moved back by one, so the index moves with it: after three adds to a
	// fresh log it is 2. In a full log of 20 with all unread it stays at 19, because the oldest
	// unread entry was just overwritten.
	if (m_iUnread < m_nEntries - 1)
		m_iUnread++;
}

bool CCExceptionLog::HasExceptionInfo()
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	return m_iUnread >= 0;
}

// Returns the oldest unread entry without marking it read, or the head node when nothing is
// unread. The pointer leads into the log, where a later AddEntry may reuse the node and Clear
// deletes it.
CCExceptionInfo* CCExceptionLog::PeekExceptionInfo()
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	if (m_iUnread < 0)
		return m_pHead;
	if (!m_pHead)
		ThrowError("PeekExceptionInfo", "Internal error.");
	CCExceptionInfo* pNode = m_pHead;
	for (int i = 0; i < m_iUnread && pNode->m_pNext; i++)
		pNode = pNode->m_pNext;
	return pNode;
}

// Hands out unread entries from oldest to newest. The result is a copy, so it outlives the node.
// With nothing unread it repeats the head entry, or gives a blank record if the list is empty.
CCExceptionInfo CCExceptionLog::PopExceptionInfo()
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	if (m_iUnread < 0)
		return m_pHead ? CCExceptionInfo(*m_pHead) : CCExceptionInfo();
	CCExceptionInfo* pNode = PeekExceptionInfo();
	m_iUnread--;
	return CCExceptionInfo(*pNode);
}

// The list also contains nodes not yet filled, so a caller walking it should stop after
// GetNumEntries() nodes.
CCExceptionInfo* CCExceptionLog::GetFirstExceptionInfo()
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());
	return m_pHead;
}

// A string holding text as text (never used as a format).
static CStr MRTC_Text(const char* _pText)
{
	CStr Text;
	Text.Capture(_pText);
	return Text;
}

static void MRTC_AppendBlanks(CStr& _Text, fp64 _Count)
{
	// The fraction is dropped: a text 3 characters short gives 3 * 1.6 = 4.8, so 4 blanks.
	int n = int(_Count);
	if (n > 0)
		_Text += CStr(' ', n);
}

// The location text without the folders of its path: "Line 12, Mod.cpp".
static CStr MRTC_LocationWithoutFolders(const char* _pLocation)
{
	const char* pComma = (_pLocation[0]) ? strchr(_pLocation + 1, ',') : nullptr;
	if (!pComma)
		return MRTC_Text(_pLocation);
	const char* pPathStart = pComma + 1;
	if (pPathStart[0] == ' ')
		pPathStart++;
	// Content paths use either separator.
	const char* pLastSep = nullptr;
	for (const char* p = pPathStart; *p; p++)
		if (*p == '\\' || *p == '/')
			pLastSep = p;
	if (!pLastSep)
		return MRTC_Text(_pLocation);
	CStr Result;
	Result.Capture(_pLocation, int(pPathStart - _pLocation));
	Result += MRTC_Text(pLastSep + 1);
	return Result;
}

void CCExceptionLog::BuildReport(CStr& _DebuggerText, CStr& _BoxText)
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());

	// 59 + 22 + 81 characters make 162, the same width as the closing rule.
	_DebuggerText = CStr('\xAF', 59) + CStr(" ULV Exception report ") + CStr('\xAF', 81) + CStr("\n\n");
	_BoxText = CStr("ULV Exception report\t\n\n\n");

	// A first pass finds the widest text of each column, which the second pass needs for its
	// padding.
	int WidthFunction = 0, WidthLocation = 0, WidthMessage = 0;
	{
		CCExceptionInfo* pNode = m_pHead;
		for (int i = 0; i < m_nEntries && pNode; i++, pNode = pNode->m_pNext)
		{
			if (pNode->m_Function.Len() > WidthFunction)
				WidthFunction = pNode->m_Function.Len();
			if (pNode->m_Location.Len() > WidthLocation)
				WidthLocation = pNode->m_Location.Len();
			if (pNode->m_Message.Len() > WidthMessage)
				WidthMessage = pNode->m_Message.Len();
		}
	}

	CCExceptionInfo* pNode = m_pHead;
	for (int i = 0; i < m_nEntries && pNode; i++, pNode = pNode->m_pNext)
	{
		// Debugger line "path(line) : message".
		const char* pLoc = pNode->m_Location.Str();
		const char* pAfterWord = (strlen(pLoc) > 5) ? pLoc + 5 : pLoc + strlen(pLoc);
		// strtol sets errno only on failure, so an old value must be cleared before the test
		// below.
		errno = 0;
		char* pEnd = nullptr;
		long LineNumber = strtol(pAfterWord, &pEnd, 0);
		if (errno)
			LineNumber = 0;
		const char* pPath = strstr(pAfterWord, ", ");
		pPath = pPath ? pPath + 2 : "";
		_DebuggerText += CStr("%s(%d) : %s\n", pPath, int(LineNumber), pNode->m_Message.Str());

		// Box line.
		CStr Line("%0.4X   ", i);
		Line += MRTC_Text(pNode->m_Function.Str());
		MRTC_AppendBlanks(Line, (WidthFunction - pNode->m_Function.Len()) * 1.6);
		Line += CStr(" \t");
		Line += MRTC_LocationWithoutFolders(pLoc);
		MRTC_AppendBlanks(Line, (WidthLocation - pNode->m_Location.Len()) * 1.6);
		Line += CStr(" \t");
		Line += MRTC_Text(pNode->m_Message.Str());
		MRTC_AppendBlanks(Line, (WidthMessage - pNode->m_Message.Len()) * 1.6);
		Line += CStr("\n");
		_BoxText += Line;
	}

	_DebuggerText += CStr("\n") + CStr('_', 162) + CStr("\n");
}

// The global lock is held throughout, including while the message box hook runs, so other threads
// that log an exception wait until the box returns.
void CCExceptionLog::WriteReport()
{
	MRTC_ScopedLock Lock(MRTC_GetObjectManager()->GetGlobalLock());

	CStr DebuggerText, BoxText;
	BuildReport(DebuggerText, BoxText);
	// The report is passed as an argument because the messages in it may contain '%'.
	MRTC_Trace("%s", DebuggerText.Str());
	MRTC_MessageBox("ULV Exception report.", BoxText.Str());

	if (m_FileName.Len())
	{
		try
		{
			CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject("CLogFile");
			ILogFile* pLog = dynamic_cast<ILogFile*>(pObj);
			if (pLog)
			{
				// Takes hold of the object before Create and Log, so it is released even if one of
				// them throws.
				TPtr<CReferenceCount> spObj = pObj;
				pLog->Create(m_FileName, false);
				pLog->Log(BoxText);
			}
			else if (pObj)
				pObj->MRTC_Delete();
		}
		catch (CCException& _Ex)
		{
			// A CCException from saving ends here, so a file that cannot be written does not stop
			// the caller. The trace and box have already shown the report by then.
			MRTC_Trace("MRTC: Failed to save exception log to %s\n", m_FileName.Str());
			CStr Text = CStr("Failed to save exception log to ") + m_FileName + CStr("\n") + MRTC_Text(_Ex.GetExceptionText().Str());
			MRTC_MessageBox("ULV Exception report.", Text.Str());
		}
	}
}
