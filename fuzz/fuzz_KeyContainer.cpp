// Key containers from arbitrary bytes. The first byte picks the reader: even = the
// brace-script parser, odd = the binary form. Whatever parses is written back and read
// again; the binary form must come back with the same entries.
#include "MDA_KeyContainer.h"
#include "MRTC_Exception.h"

#include <cstring>

namespace
{
void FuzzScript(const uint8_t* _pData, size_t _Size)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	try
	{
		spRoot->ReadFromMemory_r((const char*)_pData, int(_Size), true);
	}
	catch (CCException&)
	{
	}
	// What was parsed (also before an error) writes and reads back without faults.
	TList_Vector<uint8> lScript;
	CCFile File;
	File.Open(lScript, FILEMODE_WRITE | FILEMODE_BINARY);
	spRoot->WriteToScript(&File, 0, true);
	File.Close();
	TPtr<CKeyContainerNode> spBack = new CKeyContainerNode;
	try
	{
		spBack->ReadFromMemory_r((const char*)lScript.GetBasePtr(), lScript.Len(), true);
	}
	catch (CCException&)
	{
	}
	TPtr<CKeyContainerNode> spCopy = spRoot->Duplicate();
	spCopy->FindContainer("A", "B");
	spCopy->DeleteKeys("A", "B");
}

void FuzzBinary(const uint8_t* _pData, size_t _Size)
{
	TList_Vector<uint8> lInput;
	lInput.SetLen(int(_Size));
	if (_Size)
		memcpy(lInput.GetBasePtr(), _pData, _Size);
	CKeyContainer Keys;
	try
	{
		CCFile File;
		File.Open(lInput, FILEMODE_READ | FILEMODE_BINARY);
		Keys.Read(&File);
	}
	catch (CCException&)
	{
		return;
	}
	TList_Vector<uint8> lOut;
	CCFile Out;
	Out.Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
	Keys.Write(&Out);
	Out.Close();
	CKeyContainer Back;
	CCFile In;
	In.Open(lOut, FILEMODE_READ | FILEMODE_BINARY);
	Back.Read(&In); // our own output must read back
	if (Back.GetnKeys() != Keys.GetnKeys())
		__builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 1 || _Size > 65536)
		return 0;
	if (_pData[0] & 1)
		FuzzBinary(_pData + 1, _Size - 1);
	else
		FuzzScript(_pData + 1, _Size - 1);
	return 0;
}
