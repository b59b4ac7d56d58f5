// Reads an ID heap's file form from arbitrary bytes, through a file that knows its size
// and through a stream that does not. A heap that is accepted must write back exactly
// the bytes it was read from and keep its invariants while IDs are taken and freed.
#include "MDA_ThinArray.h"
#include "MRTC_Exception.h"
#include "driver/FuzzMemFile.h"

#include <cstring>
#include <vector>

namespace
{

template <bool _bKnowsSize>
void Exercise(const uint8_t* _pData, size_t _Size)
{
	TMemFile<_bKnowsSize> File(_pData, _Size);
	CIDHeap Heap;
	try
	{
		Heap.Read(&File);
	}
	catch (CCException&)
	{
		return;
	}

	TMemFile<true> Out(nullptr, 0);
	Heap.Write(&Out);
	if (Out.m_Written.size() != File.m_Pos || memcmp(Out.m_Written.data(), _pData, File.m_Pos) != 0)
		__builtin_trap();

	// Take and give back IDs; every ID handed out must have been free.
	try
	{
		std::vector<int> lTaken;
		for (int i = 0; i < 100; i++)
		{
			int Avail = Heap.MaxAvail();
			int ID = Heap.AllocID();
			if (ID < 0)
			{
				if (Avail != 0 && !Heap.IsGrowable())
					__builtin_trap();
				break;
			}
			if (ID >= Heap.GetCapacity() || !Heap.IsAllocated(ID))
				__builtin_trap();
			lTaken.push_back(ID);
		}
		for (int ID : lTaken)
			Heap.FreeID(ID);
		for (int ID : lTaken)
			if (Heap.IsAllocated(ID))
				__builtin_trap();
	}
	catch (CCException&)
	{
		// "Not allowed to expand ID heap!" from a full growable heap.
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	Exercise<true>(_pData, _Size);
	Exercise<false>(_pData, _Size);
	return 0;
}
