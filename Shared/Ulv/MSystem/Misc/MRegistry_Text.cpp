// Registry text: the reader (scopes, quoted strings, includes), the writer and the
// log dump.
//
// Text is a sequence of keys. A key is introduced by "*", followed by its name and its
// value words; "{" opens the scope of the key before it, "}" closes it. ";" and "//"
// start line comments, "/*" a block comment. Names are upper-cased, values keep their
// case.
#include "Misc/MRegistry.h"

#include "MFile.h"
#include "Misc/MLocalizer.h"
#include "Misc/MPlatform.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Longest quoted string, in characters after escapes.
constexpr int XRG_MAXSTRING = 8190;
// Deepest nesting of scopes, counted across included files. Every scope is one level
// of recursion in the reader, so the limit keeps hostile text from exhausting the stack.
constexpr int XRG_MAXDEPTH = 200;

thread_local int t_XRG_Depth = 0;
// The files being read on this thread, outermost first, as normalised names.
thread_local std::vector<std::string>* t_pXRG_ActiveFiles = nullptr;

class CXRG_DepthGuard
{
public:
	CXRG_DepthGuard() { t_XRG_Depth++; }
	~CXRG_DepthGuard() { t_XRG_Depth--; }
	CXRG_DepthGuard(const CXRG_DepthGuard&) = delete;
	CXRG_DepthGuard& operator=(const CXRG_DepthGuard&) = delete;
};

// A file name in a form that compares equal for the spellings of one path: 8-bit,
// "/" as "\", "." parts dropped, "name\.." pairs folded, upper case.
std::string NormaliseFileName(const CStr& _Name)
{
	CStr Ansi = _Name.IsAnsi() ? _Name : _Name.Ansi();
	std::string Path(Ansi.Str());
	for (char& c : Path)
	{
		if (c == '/')
			c = '\\';
		c = char(MRTC_CharToUpper(uint8(c)));
	}
	std::vector<std::string> lParts;
	size_t Start = 0;
	bool bAbsolute = !Path.empty() && Path[0] == '\\';
	for (;;)
	{
		size_t End = Path.find('\\', Start);
		std::string Part = Path.substr(Start, (End == std::string::npos) ? std::string::npos : End - Start);
		if (Part == "..")
		{
			if (!lParts.empty() && lParts.back() != "..")
				lParts.pop_back();
			else
				lParts.push_back(Part);
		}
		else if (!Part.empty() && Part != ".")
			lParts.push_back(Part);
		if (End == std::string::npos)
			break;
		Start = End + 1;
	}
	std::string Result = bAbsolute ? "\\" : "";
	for (size_t i = 0; i < lParts.size(); i++)
	{
		if (i)
			Result += '\\';
		Result += lParts[i];
	}
	return Result;
}

// Keeps a file on the list of files being read while it is read.
class CXRG_ActiveFile
{
	bool m_bPushed;

public:
	CXRG_ActiveFile(const CStr& _FileName) : m_bPushed(false)
	{
		if (!t_pXRG_ActiveFiles)
			t_pXRG_ActiveFiles = new std::vector<std::string>;
		t_pXRG_ActiveFiles->push_back(NormaliseFileName(_FileName));
		m_bPushed = true;
	}
	~CXRG_ActiveFile()
	{
		if (!m_bPushed)
			return;
		t_pXRG_ActiveFiles->pop_back();
		if (t_pXRG_ActiveFiles->empty())
		{
			delete t_pXRG_ActiveFiles;
			t_pXRG_ActiveFiles = nullptr;
		}
	}
	CXRG_ActiveFile(const CXRG_ActiveFile&) = delete;
	CXRG_ActiveFile& operator=(const CXRG_ActiveFile&) = delete;

	static bool IsActive(const CStr& _FileName)
	{
		if (!t_pXRG_ActiveFiles)
			return false;
		std::string Name = NormaliseFileName(_FileName);
		for (const std::string& Active : *t_pXRG_ActiveFiles)
			if (Active == Name)
				return true;
		return false;
	}
};

template <class CHAR>
bool IsWhite(CHAR _c)
{
	return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32;
}

template <class CHAR>
bool IsSpecial(CHAR _c)
{
	return IsWhite(_c) || _c == '"' || _c == '*' || _c == '/' || _c == ';' || _c == '{' || _c == '}';
}

void CaptureText(CStr& _Str, const char* _pText, int _Len)
{
	_Str.Capture(_pText, _Len);
}

void CaptureText(CStr& _Str, const wchar* _pText, int _Len)
{
	_Str.Capture(_pText, _Len);
}

// At most 64 characters of a text from a position on, as 8-bit text for a message.
template <class CHAR>
CStr MessageExcerpt(const CHAR* _pText, int _Len)
{
	int n = (_Len < 64) ? _Len : 64;
	std::string Excerpt;
	for (int i = 0; i < n; i++)
	{
		uint32 c = uint32(_pText[i]) & ((sizeof(CHAR) == 1) ? 0xffu : 0xffffu);
		Excerpt += (c == 0 || c > 255) ? '?' : char(c);
	}
	return CStr(Excerpt.c_str());
}

template <class CHAR>
int GetLineNumberT(const CHAR* _pText, int _iPos, int _Len)
{
	if (_iPos < 0 || _iPos > _Len)
		ThrowError_static("GetLineNumber", "Position is outside scope.");
	int Line = 1;
	for (int i = 0; i < _iPos; i++)
		if (_pText[i] == 10)
			Line++;
	return Line;
}

template <class CHAR>
int ParseEscSeqT(const CHAR* _pScope, int _iPos, int _Len, CStr& _Result)
{
	// The string is collected on the stack: quoted strings are short.
	CHAR Buffer[XRG_MAXSTRING + 2];
	int n = 0;
	int i = _iPos;
	for (;;)
	{
		if (i >= _Len)
			ThrowError_static("ParseEscSeq", "Unexpected end-of-file in escape-sequence (2).");
		CHAR c = _pScope[i];
		if (c == '"')
		{
			i++;
			break;
		}
		if (c == '\\')
		{
			if (i + 1 >= _Len)
				ThrowError_static("ParseEscSeq", "Unexpected end-of-file in escape-sequence (1).");
			CHAR e = _pScope[i + 1];
			if (e == '"')
				c = '"';
			else if (e == '\\')
				c = '\\';
			else if (e == 'n')
				c = 10;
			else if (e == 'r')
				c = 13;
			else
			{
				CStr Excerpt = MessageExcerpt(_pScope + i + 1, _Len - i - 1);
				ThrowError_static("ParseEscSeq", CStr("Invalid escape-code. (%i: %s)", i + 1, Excerpt.Str()).Str());
			}
			i += 2;
		}
		else
			i++;
		if (n >= XRG_MAXSTRING)
			ThrowError_static("ParseEscSeq", "Too long string.");
		Buffer[n++] = c;
	}
	CaptureText(_Result, Buffer, n);
	return i;
}

// The line of a position inside a scope, counted in the whole text.
template <class CHAR>
int LineOf(const CHAR* _pOrgData, const CHAR* _pData, int _Size, int _i)
{
	int Offset = int(_pData - _pOrgData);
	return GetLineNumberT(_pOrgData, Offset + _i, Offset + _Size);
}

[[noreturn]] void ThrowAtLine(const char* _pFunction, const char* _pFormat, int _Line)
{
	ThrowError_static(_pFunction, CStr(_pFormat, _Line).Str());
}

// The platform include key from "ZDK\PLATFORM" of the system object's registry.
const char* GetPlatformIncludeKey()
{
	int Platform = -1;
	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ILocalizeRegistryOwner* pOwner = dynamic_cast<ILocalizeRegistryOwner*>(spSystem.Get());
	const CRegistry* pRoot = pOwner ? pOwner->Localize_GetRegistryRoot() : nullptr;
	if (pRoot)
		Platform = pRoot->GetValuei("ZDK\\PLATFORM", -1);
	if (Platform < 0 || Platform >= ZDK_PLATFORM_COUNT)
		Platform = ZDK_PLATFORM_PC;
	return g_lZdkPlatforms[Platform].m_pIncludeKey;
}
} // namespace

int ParseEscSeq(const char* _pScope, int _iPos, int _Len, CStr& _Result)
{
	return ParseEscSeqT(_pScope, _iPos, _Len, _Result);
}

int ParseEscSeq(const wchar* _pScope, int _iPos, int _Len, CStr& _Result)
{
	return ParseEscSeqT(_pScope, _iPos, _Len, _Result);
}

int GetLineNumber(const char* _pText, int _iPos, int _Len)
{
	return GetLineNumberT(_pText, _iPos, _Len);
}

int GetLineNumber(const wchar* _pText, int _iPos, int _Len)
{
	return GetLineNumberT(_pText, _iPos, _Len);
}

// ---------------------------------------------------------------------------------
// The scope parser, shared by both character widths
// ---------------------------------------------------------------------------------
namespace
{
template <class CHAR>
class TXRG_ScopeParser
{
	CRegistry* m_pNode;
	const CHAR* m_pOrgData;
	const CHAR* m_pData;
	int m_Size;
	const CStr& m_FileName;

	int m_State; // 0 expect a name, 1 name pending, 2 name and value pending, -1 after a scope
	CStr m_Name;
	CStr m_Value;

	int Line(int _i) const { return LineOf(m_pOrgData, m_pData, m_Size, _i); }

	// Makes the pending key (and so performs an include); errors come back with the
	// line of the character that ended the key.
	spCRegistry AddPending(int _i)
	{
		try
		{
			return m_pNode->XRG_AddParseKey(m_Name, m_Value, m_FileName);
		}
		catch (CCException&)
		{
			ThrowAtLine("XRG_Parse", "Exception at line %d. (See previous errors)", Line(_i));
		}
	}

	void EndPending(int _i)
	{
		if (m_State == 1 || m_State == 2)
		{
			if (m_State == 1)
				m_Value.Clear();
			AddPending(_i);
		}
		m_State = 0;
		m_Name.Clear();
		m_Value.Clear();
	}

	// Skips a line comment from _i; returns the position after its newline.
	int SkipLine(int _i) const
	{
		while (_i < m_Size && m_pData[_i] != 10)
			_i++;
		return (_i < m_Size) ? _i + 1 : m_Size;
	}

public:
	TXRG_ScopeParser(CRegistry* _pNode, const CHAR* _pOrgData, const CHAR* _pData, int _Size, const CStr& _FileName)
		: m_pNode(_pNode), m_pOrgData(_pOrgData), m_pData(_pData), m_Size(_Size), m_FileName(_FileName), m_State(0)
	{
	}

	int Parse()
	{
		CXRG_DepthGuard Depth;
		if (t_XRG_Depth > XRG_MAXDEPTH)
			ThrowAtLine("XRG_Parse", "Syntax error at line %d. Scopes are nested too deeply.", Line(0));

		int i = 0;
		while (i < m_Size)
		{
			CHAR c = m_pData[i];
			if (IsWhite(c))
			{
				i++;
				continue;
			}
			if (c == ';')
			{
				i = SkipLine(i);
				continue;
			}
			if (c == '/')
			{
				CHAR Next = (i + 1 < m_Size) ? m_pData[i + 1] : CHAR(0);
				if (Next == '/')
				{
					i = SkipLine(i);
					continue;
				}
				if (Next == '*')
				{
					int j = i + 2;
					while (j + 1 < m_Size && !(m_pData[j] == '*' && m_pData[j + 1] == '/'))
						j++;
					if (j + 1 >= m_Size)
						ThrowError_static("XRG_Parse", "Unexpected end-of-file in /*  */ comment.");
					i = j + 2;
					continue;
				}
				ThrowAtLine("XRG_Parse", "Syntax error at line %d. Illegal slash outside string.", Line(i));
			}
			if (c == '{')
			{
				if (m_State != 1 && m_State != 2)
					ThrowAtLine("XRG_Parse", "Syntax error at line %d. Cannot begin scope without key.", Line(i));
				if (m_State == 1)
					m_Value.Clear();
				spCRegistry spKey = AddPending(i);
				int Consumed = 0;
				try
				{
					Consumed = spKey->XRG_Parse(m_pOrgData, m_pData + i + 1, m_Size - i - 1, m_FileName);
				}
				catch (CCException&)
				{
					ThrowAtLine("XRG_Parse", "Exception at line %d. (See previous errors)", Line(i));
				}
				// A node that refuses to parse reports 0: the scope is then skipped as
				// consumed up to the end, never read twice.
				if (Consumed < 0 || Consumed > m_Size - i - 1)
					Consumed = m_Size - i - 1;
				i += 1 + Consumed;
				m_State = -1;
				m_Name.Clear();
				m_Value.Clear();
				continue;
			}
			if (c == '}')
			{
				EndPending(i);
				return i + 1;
			}
			if (c == '*')
			{
				EndPending(i);
				i++;
				continue;
			}

			// A token: a quoted string or an unquoted word.
			if (m_State == -1)
				ThrowAtLine("XRG_Parse", "Syntax error at line %d. String after {} scope.", Line(i));
			CStr Token;
			bool bQuoted = (c == '"');
			if (bQuoted)
				i = ParseEscSeqT(m_pData, i + 1, m_Size, Token);
			else
			{
				int Start = i;
				while (i < m_Size && !IsSpecial(m_pData[i]))
					i++;
				CaptureText(Token, m_pData + Start, i - Start);
			}

			if (m_State == 0)
			{
				m_Name = Token.UpperCase();
				m_Value.Clear();
				m_State = 1;
			}
			else if (Token.Len())
			{
				if (m_Value.Len() == 0)
					m_Value = Token;
				else if (bQuoted)
					m_Value = m_Value + Token;
				else
					m_Value = m_Value + CStr(" ") + Token;
				m_State = 2;
			}
		}
		EndPending(m_Size);
		return m_Size;
	}
};
} // namespace

int CRegistry_Dynamic::XRG_Parse(const wchar* _pOrgData, const wchar* _pData, int _Size, CStr _FileName)
{
	if (_Size == 0)
		return 0; // no text (the pointers may then be null)
	if (!_pOrgData || !_pData || _Size < 0 || _pData < _pOrgData)
		ThrowError("XRG_Parse", "Invalid text.");
	TXRG_ScopeParser<wchar> Parser(this, _pOrgData, _pData, _Size, _FileName);
	int Consumed = Parser.Parse();
	m_lChildren.OptimizeMemory();
	return Consumed;
}

int CRegistry_Dynamic::XRG_Parse(const char* _pOrgData, const char* _pData, int _Size, CStr _FileName)
{
	if (_Size == 0)
		return 0; // no text (the pointers may then be null)
	if (!_pOrgData || !_pData || _Size < 0 || _pData < _pOrgData)
		ThrowError("XRG_Parse", "Invalid text.");
	TXRG_ScopeParser<char> Parser(this, _pOrgData, _pData, _Size, _FileName);
	int Consumed = Parser.Parse();
	m_lChildren.OptimizeMemory();
	return Consumed;
}

// ---------------------------------------------------------------------------------
// Keys and includes
// ---------------------------------------------------------------------------------
spCRegistry CRegistry_Dynamic::XRG_AddParseKey(CStr _Name, CStr _Value, CStr _FileName)
{
	CRegistry_Dynamic* pKey = new CRegistry_Dynamic;
	if (!pKey)
		ThrowMemError("XRG_AddParseKey");
	spCRegistry spKey(pKey);

	if (_Value.Len() && !_Value.IsAnsi() && _Value.FitsAnsi())
		_Value = _Value.Ansi();
	if (_Name.Len() && !_Name.IsAnsi())
		_Name = _Name.Ansi();

	pKey->m_Name = _Name;
	pKey->m_Value = _Value;
	pKey->m_Type = (_Value.Len() == 0 || _Value.IsAnsi()) ? REGISTRY_TYPE_STR : REGISTRY_TYPE_STRW;

	// Only names of the include family can be includes, so the platform is looked up
	// only for them.
	bool bInclude = false;
	if (_FileName.Len() && _Name.Len() >= 7 && strncmp(_Name.Str(), "INCLUDE", 7) == 0)
		bInclude = (_Name == "INCLUDE") || (_Name == GetPlatformIncludeKey());

	if (bInclude)
	{
		CStr IncludeName = _FileName.GetPath() + _Value;
		XRG_Include(IncludeName, _FileName);
		return spKey;
	}

	pKey->m_Valuei = _Value.Val_int();
	{
		fp64 v = _Value.Val_fp8();
		pKey->m_Valuef = (v == v && v < 3.5e38 && v > -3.5e38) ? fp32(v) : 0.0f;
	}
	AddReg(spKey);
	return spKey;
}

void CRegistry_Dynamic::XRG_Include(const CStr& _IncludeName, const CStr& _FileName)
{
	CStr IncludeName = _IncludeName.IsAnsi() ? _IncludeName : _IncludeName.Ansi();
	CStr FileName = _FileName.IsAnsi() ? _FileName : _FileName.Ansi();
	try
	{
		// A file that is already being read on this thread would be read again without
		// end: the include is refused.
		if (CXRG_ActiveFile::IsActive(IncludeName))
			ThrowError("XRG_AddParseKey",
				CStr("Include cycle: %s includes %s, which is already being read.", FileName.Str(), IncludeName.Str())
					.Str());
		XRG_Read(IncludeName, false);
	}
	catch (CCException&)
	{
		ThrowError("XRG_AddParseKey",
			CStr("Error including file %s from file %s", IncludeName.Str(), FileName.Str()).Str());
	}
}

// ---------------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------------
void CRegistry_Dynamic::XRG_Read(const CStr& _FileName, bool)
{
	try
	{
		CXRG_ActiveFile Active(_FileName);

		TList_Vector<uint8> lBuffer;
		int32 Len = 0;
		{
			CCFile File;
			File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
			Len = File.Length();
			if (Len < 0 || Len > 0x7ffffff0)
				ThrowError("XRG_Read", "File too large.");
			lBuffer.SetLen(Len + 2);
			uint8* pBuffer = lBuffer.GetBasePtr();
			if (!pBuffer)
				ThrowMemError("XRG_Read");
			if (Len)
				File.Read(pBuffer, mint(Len));
			pBuffer[Len] = 0;
			pBuffer[Len + 1] = 0;
			File.Close();
		}

		const uint8* pBytes = lBuffer.GetBasePtr();
		if (Len >= 2 && pBytes[0] == 0xFF && pBytes[1] == 0xFE)
		{
			// 16-bit little-endian text, composed byte by byte.
			int nChars = (Len - 2) / 2;
			TList_Vector<wchar> lText;
			lText.SetLen(nChars + 1);
			wchar* pText = lText.GetBasePtr();
			for (int i = 0; i < nChars; i++)
				pText[i] = wchar(pBytes[2 + i * 2] | (pBytes[3 + i * 2] << 8));
			pText[nChars] = 0;
			XRG_Parse(pText, pText, nChars, _FileName);
		}
		else
		{
			const char* pText = (const char*)pBytes;
			XRG_Parse(pText, pText, Len, _FileName);
		}
	}
	catch (CCException&)
	{
		CStr Name = _FileName.IsAnsi() ? _FileName : _FileName.Ansi();
		ThrowError("XRG_Read", CStr("Exception reading file %s", Name.Str()).Str());
	}
}

// ---------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------
namespace
{
template <class CHAR>
bool NeedsQuotes(const CHAR* _pText, int _Len)
{
	if (_Len == 0)
		return false;
	for (int i = 0; i < _Len; i++)
	{
		CHAR c = _pText[i];
		if (IsSpecial(c) || c == '\\')
			return true;
	}
	return false;
}

template <class CHAR>
void AppendToken(std::basic_string<CHAR>& _Line, const CHAR* _pText, int _Len, bool _bQuoteEmpty)
{
	if (!NeedsQuotes(_pText, _Len) && !(_Len == 0 && _bQuoteEmpty))
	{
		_Line.append(_pText, size_t(_Len));
		return;
	}
	// The reader takes at most this many characters between quotes.
	if (_Len > XRG_MAXSTRING)
		ThrowError_static("XRG_Write_r", "Too long string.");
	_Line += CHAR('"');
	for (int i = 0; i < _Len; i++)
	{
		CHAR c = _pText[i];
		if (c == 10)
		{
			_Line += CHAR('\\');
			_Line += CHAR('n');
		}
		else if (c == 13)
		{
			_Line += CHAR('\\');
			_Line += CHAR('r');
		}
		else if (c == '"' || c == '\\')
		{
			_Line += CHAR('\\');
			_Line += c;
		}
		else
			_Line += c;
	}
	_Line += CHAR('"');
}

// The key line "<tabs>*name value" in the width of the texts.
CStr MakeKeyLine(int _Depth, const CStr& _Name, const CStr& _Value)
{
	bool bWide = !_Name.IsAnsi() || !_Value.IsAnsi();
	CStr Line;
	if (!bWide)
	{
		std::string Text(size_t(_Depth), '\t');
		Text += '*';
		// An empty name is written as "" so that the value is not read as the name.
		AppendToken(Text, _Name.Str(), _Name.Len(), true);
		Text += ' ';
		AppendToken(Text, _Value.Str(), _Value.Len(), false);
		Line.Capture(Text.c_str(), int(Text.size()));
	}
	else
	{
		CStr Name = _Name.Unicode();
		CStr Value = _Value.Unicode();
		std::basic_string<wchar> Text(size_t(_Depth), wchar('\t'));
		Text += wchar('*');
		AppendToken(Text, Name.StrW(), Name.Len(), true);
		Text += wchar(' ');
		AppendToken(Text, Value.StrW(), Value.Len(), false);
		Line.Capture(Text.c_str(), int(Text.size()));
	}
	return Line;
}

bool HasWideText_r(const CRegistry* _pReg)
{
	if (!_pReg->GetThisName().FitsAnsi() || !_pReg->GetThisValue().FitsAnsi())
		return true;
	int nChildren = _pReg->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
		if (HasWideText_r(_pReg->GetChild(i)))
			return true;
	return false;
}
} // namespace

void CRegistry::XRG_Write_r(CCFile* _pFile, int _Depth) const
{
	if (!_pFile)
		ThrowError_static("XRG_Write_r", "No file.");
	if (_Depth < 0)
		_Depth = 0;
	_pFile->Writeln(MakeKeyLine(_Depth, GetThisName(), GetThisValue()));
	int nChildren = GetNumChildren();
	if (nChildren)
	{
		std::string Tabs(size_t(_Depth), '\t');
		_pFile->Writeln((Tabs + "{").c_str());
		for (int i = 0; i < nChildren; i++)
			GetChild(i)->XRG_Write_r(_pFile, _Depth + 1);
		_pFile->Writeln((Tabs + "}").c_str());
	}
}

void CRegistry::XRG_Write(const CStr& _FileName) const
{
	// Text that does not fit in 8 bits is written as a 16-bit file (FF FE mark), which
	// the reader takes back as it was.
	int Mode = FILEMODE_WRITE | FILEMODE_TRUNCATE;
	if (HasWideText_r(this))
		Mode |= FILEMODE_WIDETEXT;
	CCFile File;
	File.Open(_FileName, Mode);
	XRG_Write_r(&File, 0);
	File.Close();
}

void CRegistry::XRG_LogDump(int _Depth) const
{
	if (_Depth == 0)
	{
		CStr Line('-', 67);
		LogToSystemLog(Line);
		LogToSystemLog(" X-REG LOGDUMP");
		LogToSystemLog(Line);
	}
	CStr Name = GetThisName();
	CStr Value = GetThisValue();
	if (!Name.IsAnsi())
		Name = Name.Ansi();
	if (!Value.IsAnsi())
		Value = Value.Ansi();
	CStr Indent(' ', 4 * (_Depth > 0 ? _Depth : 0));
	LogToSystemLog(Indent + CStr("%-24s, %s", Name.Str(), Value.Str()));
	int nChildren = GetNumChildren();
	for (int i = 0; i < nChildren; i++)
		GetChild(i)->XRG_LogDump(_Depth + 1);
}
