// Key containers and key trees: entry operations, the binary form, the brace-script
// parser and writer, and the data-file form.
#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"

#include <cstring>

// ---------------------------------------------------------------------------------
// CKeyContainer
// ---------------------------------------------------------------------------------
CKeyContainer& CKeyContainer::operator=(const CKeyContainer& _Other)
{
	if (&_Other != this)
		Create(_Other.m_lKeyNames, _Other.m_lKeyValues);
	return *this;
}

int CKeyContainer::GetKeyIndex(const CStr& _Name) const
{
	int n = m_lKeyNames.Len();
	for (int i = 0; i < n; i++)
		if (m_lKeyNames[i] == _Name)
			return i;
	return -1;
}

int CKeyContainer::AddKey(const CStr& _Name, const CStr& _Value)
{
	int i = GetKeyIndex(_Name);
	if (i >= 0)
	{
		m_lKeyValues[i] = _Value;
		return i;
	}
	m_lKeyNames.Add(_Name);
	try
	{
		m_lKeyValues.Add(_Value);
	}
	catch (...)
	{
		// Keep both lists the same length.
		m_lKeyNames.Del(m_lKeyNames.Len() - 1);
		throw;
	}
	return m_lKeyNames.Len() - 1;
}

void CKeyContainer::SetKeyValue(int _i, const CStr& _Value)
{
	if (_i < 0 || _i >= GetnKeys())
		ThrowError("SetKeyValue", CStr("Invalid key-index %d/%d", _i, GetnKeys()).Str());
	m_lKeyValues[_i] = _Value;
}

void CKeyContainer::DeleteKey(int _i)
{
	if (_i < 0 || _i >= GetnKeys())
		ThrowError("DeleteKeys", CStr("Invalid key-index %d/%d", _i, GetnKeys()).Str());
	m_lKeyNames.Del(_i);
	m_lKeyValues.Del(_i);
}

void CKeyContainer::DeleteKey(const CStr& _Name)
{
	int i = GetKeyIndex(_Name);
	if (i >= 0)
		DeleteKey(i);
}

void CKeyContainer::Create(const TList_Vector<CStr>& _lNames, const TList_Vector<CStr>& _lValues)
{
	if (_lNames.Len() != _lValues.Len())
		ThrowError("-", "Number of keys/values mismatch.");
	// The given lists may share their records with ours: copy them first.
	TList_Vector<CStr> lNames, lValues;
	lNames.Add(_lNames);
	lValues.Add(_lValues);
	m_lKeyNames.Clear();
	m_lKeyValues.Clear();
	m_lKeyNames.Add(lNames);
	m_lKeyValues.Add(lValues);
}

TPtr<CKeyContainer> CKeyContainer::Duplicate() const
{
	TPtr<CKeyContainer> spNew = new CKeyContainer;
	if (!spNew)
		ThrowMemError("Duplicate");
	spNew->Create(m_lKeyNames, m_lKeyValues);
	return spNew;
}

void CKeyContainer::AddScriptKey(const char* _pLine)
{
	if (!_pLine)
		return;
	const char* pQuote[4];
	const char* p = _pLine;
	for (int i = 0; i < 4; i++)
	{
		p = strchr(p, '"');
		if (!p)
			return;
		pQuote[i] = p++;
	}
	CStr Name, Value;
	Name.Capture(pQuote[0] + 1, int(pQuote[1] - pQuote[0] - 1));
	Value.Capture(pQuote[2] + 1, int(pQuote[3] - pQuote[2] - 1));
	AddKey(Name, Value);
}

namespace
{
void WriteKeyText(CCFile* _pFile, const CStr& _Text)
{
	CStr Text = _Text.Ansi();
	int32 Len = Text.Len();
	_pFile->WriteLE(Len);
	if (Len > 0)
		_pFile->Write(Text.Str(), mint(Len) + 1); // the text and its zero byte
}

[[noreturn]] void RefuseKeyData(const CKeyContainer* _pSource, CCFile* _pFile, const char* _pWhat)
{
	CStr Msg = CStr("Invalid key container data: ") + _pWhat;
	CStr Name = _pFile->GetFileName();
	if (Name.Len())
		Msg = Msg + " (" + Name + ")";
	throw CCException(_pSource, "Read", MRTC_LOCATION, Msg.Str(), 0);
}

CStr ReadKeyText(const CKeyContainer* _pSource, CCFile* _pFile)
{
	if (_pFile->RemainingBytes() < 4)
		RefuseKeyData(_pSource, _pFile, "a text length is cut off by the end of the file");
	int32 Len = 0;
	_pFile->ReadLE(Len);
	CStr Text;
	if (Len == 0)
		return Text;
	if (Len < 0 || int64(Len) + 1 > _pFile->RemainingBytes())
		RefuseKeyData(_pSource, _pFile, "a text length runs past the end of the file");
	// Read the whole stored text (the writer sets no limit on its length), then drop
	// the zero byte.
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(Len + 1);
	_pFile->Read(lBytes.GetBasePtr(), mint(Len) + 1);
	Text.Capture((const char*)lBytes.GetBasePtr(), Len);
	return Text;
}
} // namespace

void CKeyContainer::Write(CCFile* _pFile) const
{
	int32 n = GetnKeys();
	_pFile->WriteLE(n);
	for (int i = 0; i < n; i++)
	{
		WriteKeyText(_pFile, m_lKeyNames[i]);
		WriteKeyText(_pFile, m_lKeyValues[i]);
	}
}

void CKeyContainer::Read(CCFile* _pFile)
{
	m_lKeyNames.Clear();
	m_lKeyValues.Clear();
	if (_pFile->RemainingBytes() < 4)
		RefuseKeyData(this, _pFile, "the entry count is cut off by the end of the file");
	int32 n = 0;
	_pFile->ReadLE(n);
	// Every entry takes at least its two length words.
	if (n < 0 || int64(n) * 8 > _pFile->RemainingBytes())
		RefuseKeyData(this, _pFile, "the entry count runs past the end of the file");
	for (int i = 0; i < n; i++)
	{
		CStr Name = ReadKeyText(this, _pFile);
		CStr Value = ReadKeyText(this, _pFile);
		m_lKeyNames.Add(Name);
		m_lKeyValues.Add(Value);
	}
}

// ---------------------------------------------------------------------------------
// CKeyContainerNode
// ---------------------------------------------------------------------------------
CKeyContainerNode::CKeyContainerNode()
{
	m_spKeys = new CKeyContainer;
	m_spData = new CKeyContainer;
	if (!m_spKeys || !m_spData)
		ThrowMemError("-");
}

CKeyContainerNode::~CKeyContainerNode()
{
	m_spKeys = nullptr;
	m_spData = nullptr;
	m_lspChildren.Destroy();
}

int CKeyContainerNode::AddChild(CKeyContainerNode* _pNode)
{
	return m_lspChildren.Add(TPtr<CKeyContainerNode>(_pNode));
}

void CKeyContainerNode::DeleteChild(int _i)
{
	m_lspChildren.Del(_i);
}

void CKeyContainerNode::DeleteKeys()
{
	TPtr<CKeyContainer> spNew = new CKeyContainer;
	if (!spNew)
		ThrowMemError("-");
	m_spKeys = spNew;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->DeleteKeys();
}

void CKeyContainerNode::DeleteData()
{
	TPtr<CKeyContainer> spNew = new CKeyContainer;
	if (!spNew)
		ThrowMemError("-");
	m_spData = spNew;
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->DeleteData();
}

void CKeyContainerNode::DeleteKeys(const CStr& _Prefix, const CStr& _Part)
{
	int PrefixLen = _Prefix.Len();
	for (int i = m_spKeys->GetnKeys() - 1; i >= 0; i--)
	{
		CStr Name = m_spKeys->GetKeyName(i);
		bool bDelete = false;
		if (PrefixLen && Name.Len() >= PrefixLen && Name.Left(PrefixLen) == _Prefix)
			bDelete = true;
		if (_Part.Len() && Name.Find(_Part.Ansi().Str()) >= 0)
			bDelete = true;
		if (bDelete)
			m_spKeys->DeleteKey(Name);
	}
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->DeleteKeys(_Prefix, _Part);
}

CKeyContainerNode* CKeyContainerNode::FindContainer(const CStr& _Name, const CStr& _Value)
{
	int i = m_spKeys->GetKeyIndex(_Name);
	if (i >= 0 && m_spKeys->GetKeyValue(i) == _Value)
		return this;
	for (int c = 0; c < m_lspChildren.Len(); c++)
	{
		CKeyContainerNode* pFound = m_lspChildren[c]->FindContainer(_Name, _Value);
		if (pFound)
			return pFound;
	}
	return nullptr;
}

TPtr<CKeyContainerNode> CKeyContainerNode::Duplicate() const
{
	TPtr<CKeyContainerNode> spNew = new CKeyContainerNode;
	if (!spNew)
		ThrowMemError("Duplicate");
	spNew->m_spKeys = m_spKeys->Duplicate();
	spNew->m_spData = m_spData->Duplicate();
	spNew->m_lspChildren.SetLen(m_lspChildren.Len());
	for (int i = 0; i < m_lspChildren.Len(); i++)
		spNew->m_lspChildren[i] = m_lspChildren[i]->Duplicate();
	return spNew;
}

// ---------------------------------------------------------------------------------
// Script parsing
// ---------------------------------------------------------------------------------
namespace
{
// First position >= _From where the _nPat bytes of _pPat start within _Length bytes,
// or -1.
int FindSeq(const char* _pText, int _Length, int _From, const char* _pPat, int _nPat)
{
	for (int i = _From; i + _nPat <= _Length; i++)
		if (memcmp(_pText + i, _pPat, mint(_nPat)) == 0)
			return i;
	return -1;
}

int FindChar(const char* _pText, int _Length, int _From, char _c)
{
	for (int i = _From; i < _Length; i++)
		if (_pText[i] == _c)
			return i;
	return -1;
}
} // namespace

int CKeyContainerNode::ReadFromMemory_r(const char* _pText, int _Length, bool _bTop)
{
	return Parse_r(_pText, _Length, _bTop, 0);
}

int CKeyContainerNode::Parse_r(const char* _pText, int _Length, bool _bTop, int _Depth)
{
	if (_Length <= 0 || !_pText)
		return 0;
	bool bInScope = !_bTop;
	CStr lBuffer[2];
	int nBuffered = 0;
	int Pos = 0;
	while (Pos < _Length)
	{
		uint8 c = uint8(_pText[Pos]);
		if (c == 8 || c == 9 || c == 10 || c == 13 || c == 32)
		{
			Pos++;
			continue;
		}
		if (c == ';' || (c == '/' && Pos + 1 < _Length && _pText[Pos + 1] == '/'))
		{
			int LF = FindChar(_pText, _Length, Pos, '\n');
			if (LF < 0)
				return _Length;
			Pos = LF + 1;
			continue;
		}
		if (c == '/' && Pos + 1 < _Length && _pText[Pos + 1] == '*')
		{
			int End = FindSeq(_pText, _Length, Pos + 1, "*/", 2);
			if (End < 0)
				ThrowError_static("ParseQuote", "Unexpected end-of-file in /*  */ comment.");
			Pos = End + 2;
			continue;
		}
		if (c == '"')
		{
			if (!bInScope)
				ThrowError("ReadFromMemory_r", "Unexpected quote outside scope.");
			CStr Str;
			if (Pos + 3 < _Length && memcmp(_pText + Pos + 1, "{{{", 3) == 0)
			{
				int End = FindSeq(_pText, _Length, Pos + 4, "}}}\"", 4);
				if (End < 0)
					ThrowError_static("ParseQuote", "Unexpected end-of-file in quote.");
				Str.Capture(_pText + Pos + 4, End - (Pos + 4));
				Pos = End + 4;
			}
			else
			{
				int End = FindChar(_pText, _Length, Pos + 1, '"');
				if (End < 0)
					ThrowError_static("ParseQuote", "Unexpected end-of-file in quote.");
				Str.Capture(_pText + Pos + 1, End - (Pos + 1));
				Pos = End + 1;
			}
			lBuffer[nBuffered++] = Str;
			if (nBuffered == 2)
			{
				m_spKeys->AddKey(lBuffer[0].UpperCase(), lBuffer[1]);
				nBuffered = 0;
			}
			continue;
		}
		if (c == '{')
		{
			Pos++;
			if (!bInScope)
			{
				bInScope = true;
				continue;
			}
			if (_Depth + 1 >= MAX_SCRIPT_DEPTH)
				ThrowError("ReadFromMemory_r", CStr("Braces nested deeper than %d levels.", int(MAX_SCRIPT_DEPTH)).Str());
			TPtr<CKeyContainerNode> spChild = new CKeyContainerNode;
			if (!spChild)
				ThrowMemError("ReadFromText");
			AddChild(spChild);
			if (m_lspChildren.Len() > 64)
				m_lspChildren.SetGrow(256);
			Pos += spChild->Parse_r(_pText + Pos, _Length - Pos, false, _Depth + 1);
			continue;
		}
		if (c == '}')
		{
			if (!bInScope)
				ThrowError("ReadFromMemory_r", "Unexpected '}'");
			return Pos + 1;
		}
		if (c == '(')
		{
			if (!bInScope)
				ThrowError("ReadFromMemory_r", "Unexpected key-data outside scope.");
			int LF = FindChar(_pText, _Length, Pos, '\n');
			if (LF < 0)
				ThrowError_static("ParseQuote", "Unexpected end-of-file in key-data.");
			// The line end's CR goes with it (the writer ends lines with CR LF), so a
			// written script reads back unchanged.
			int End = (LF > Pos && _pText[LF - 1] == '\r') ? LF - 1 : LF;
			CStr Line;
			Line.Capture(_pText + Pos, End - Pos);
			m_spData->AddKey(CStr("%d", m_spData->GetnKeys()), Line);
			Pos = LF + 1;
			continue;
		}
		// Anything else: report the rest of the line (without its line end).
		int End = Pos;
		while (End < _Length && _pText[End] != '\n' && _pText[End] != '\r')
			End++;
		CStr Rest;
		Rest.Capture(_pText + Pos, End - Pos);
		ThrowError("ReadFromMemory_r", (CStr("Syntax error: ") + Rest).Str());
	}
	return Pos;
}

void CKeyContainerNode::ReadFromScript(CCFile* _pFile, bool _bTop)
{
	int64 Remaining = _pFile->RemainingBytes();
	if (Remaining <= 0)
		return;
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(int(Remaining));
	_pFile->Read(lBytes.GetBasePtr(), mint(Remaining));
	ReadFromMemory_r((const char*)lBytes.GetBasePtr(), lBytes.Len(), _bTop);
}

void CKeyContainerNode::ReadFromScript(const CStr& _Path, bool _bTop)
{
	CCFile File;
	File.Open(_Path, FILEMODE_READ | FILEMODE_BINARY);
	ReadFromScript(&File, _bTop);
	File.Close();
}

// ---------------------------------------------------------------------------------
// Script writing
// ---------------------------------------------------------------------------------
void CKeyContainerNode::WriteToScript(CCFile* _pFile, int _Level, bool _bIndent) const
{
	int nOuter = _bIndent ? _Level : 0;
	CStr Outer(char('\t'), nOuter);
	CStr Inner(char('\t'), nOuter + 1);

	_pFile->Writeln(Outer + "{");
	for (int i = 0; i < m_spKeys->GetnKeys(); i++)
	{
		CStr Name = m_spKeys->GetKeyName(i);
		CStr Value = m_spKeys->GetKeyValue(i);
		bool bNameQuote = Name.Len() && Name.Find("\"") >= 0;
		bool bValueQuote = Value.Len() && Value.Find("\"") >= 0;
		// Built by concatenation, so a line of any length is written whole.
		CStr Line;
		if (bNameQuote)
			Line = Inner + "\"{{{" + Name + "}}}\" \"{{{" + Value + "}}}\"";
		else if (bValueQuote)
			Line = Inner + "\"" + Name + "\" \"{{{" + Value + "}}}\"";
		else
			Line = Inner + "\"" + Name + "\" \"" + Value + "\"";
		_pFile->Writeln(Line);
	}
	for (int i = 0; i < m_spData->GetnKeys(); i++)
		_pFile->Writeln(Inner + m_spData->GetKeyValue(i));
	for (int i = 0; i < m_lspChildren.Len(); i++)
		m_lspChildren[i]->WriteToScript(_pFile, _Level + 1, _bIndent);
	_pFile->Writeln(Outer + "}");
}

void CKeyContainerNode::WriteToScript(const CStr& _Path) const
{
	CCFile File;
	File.Open(_Path, FILEMODE_WRITE);
	WriteToScript(&File, 0, true);
	File.Close();
}

// ---------------------------------------------------------------------------------
// Data-file form
// ---------------------------------------------------------------------------------
void CKeyContainerNode::WriteToDataFile(CDataFile* _pDataFile) const
{
	_pDataFile->BeginEntry("NODEDATA");
	TPtr<CCFile> spFile = _pDataFile->GetFile();
	m_spKeys->Write(spFile.Get());
	m_spData->Write(spFile.Get());
	_pDataFile->EndEntry(m_lspChildren.Len(), 0);
	for (int i = 0; i < m_lspChildren.Len(); i++)
	{
		_pDataFile->BeginEntry("NODE");
		_pDataFile->EndEntry(0, 0);
		_pDataFile->BeginSubDir();
		m_lspChildren[i]->WriteToDataFile(_pDataFile);
		_pDataFile->EndSubDir();
	}
}
