// Trace capture into a fixed buffer, for tests whose traced code runs where nothing
// may allocate: under the memory manager's lock (its reports) or while the module is
// detached from the object manager. One capture at a time.
#ifndef TRACEBUFFER_H
#define TRACEBUFFER_H

#include "MRTC_Misc.h"

#include <cstring>
#include <string>

namespace NTestSupport
{
class CTraceBuffer
{
	static inline char s_Text[1 << 16];
	static inline size_t s_Len = 0;
	PFN_MRTC_TraceSink m_pfnOld;

	static void Sink(const char* _pText)
	{
		size_t n = strlen(_pText);
		if (n > sizeof(s_Text) - 1 - s_Len)
			n = sizeof(s_Text) - 1 - s_Len;
		memcpy(s_Text + s_Len, _pText, n);
		s_Len += n;
		s_Text[s_Len] = 0;
	}

public:
	CTraceBuffer()
	{
		Clear();
		m_pfnOld = MRTC_SetTraceSink(Sink);
	}
	~CTraceBuffer() { MRTC_SetTraceSink(m_pfnOld); }
	CTraceBuffer(const CTraceBuffer&) = delete;
	CTraceBuffer& operator=(const CTraceBuffer&) = delete;

	// The text traced so far (cut at 64 KB).
	const char* Text() const { return s_Text; }
	void Clear()
	{
		s_Len = 0;
		s_Text[0] = 0;
	}
	// Where _pPart first stands in the text, or null.
	const char* Find(const char* _pPart) const { return strstr(s_Text, _pPart); }
	bool Has(const char* _pPart) const { return Find(_pPart) != nullptr; }
	// How often _pPart stands in the text.
	int Count(const char* _pPart) const
	{
		int n = 0;
		for (const char* p = strstr(s_Text, _pPart); p; p = strstr(p + 1, _pPart))
			n++;
		return n;
	}
	// The first line that starts with _pPrefix (without its line end), or "".
	std::string Line(const char* _pPrefix) const
	{
		for (const char* p = s_Text; *p;)
		{
			const char* pEnd = strchr(p, '\n');
			size_t n = pEnd ? size_t(pEnd - p) : strlen(p);
			if (strncmp(p, _pPrefix, strlen(_pPrefix)) == 0)
				return std::string(p, n);
			p += n + (pEnd ? 1 : 0);
		}
		return "";
	}
};
} // namespace NTestSupport

#endif
