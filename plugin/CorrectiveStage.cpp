// The corrective chain's page operations and its place in the block: on the
// project input, before it is metered or the monitored source is chosen.

#include "plugin/BrevantProcessor.h"

void BrevantProcessor::setResoCut (int slot, bool on, float freq, float depthDb, float q)
{
    fixChain.setResoCut (sampleRate, slot, on, freq, depthDb, q);
}

void BrevantProcessor::setBellCut (int slot, bool on, float freq, float gainDb, float q)
{
    fixChain.setBellCut (sampleRate, slot, on, freq, gainDb, q);
}

void BrevantProcessor::setComp (bool on, float thrDb, float ratio, float kneeDb, float makeupDb)
{
    fixChain.setComp (on, thrDb, ratio, kneeDb, makeupDb);
}

void BrevantProcessor::setTrim (bool on, float db)
{
    fixChain.setTrim (on, db);
}

void BrevantProcessor::setWidth (bool on, float sideDb)
{
    fixChain.setWidth (on, sideDb);
}

void BrevantProcessor::setBalance (bool on, float leftDb, float rightDb)
{
    fixChain.setBalance (on, leftDb, rightDb);
}

void BrevantProcessor::setMonoLow (bool on, float freq)
{
    fixChain.setMonoLow (sampleRate, on, freq);
}

FixState BrevantProcessor::getFixState()
{
    return fixChain.getFixState();
}

void BrevantProcessor::runCorrectiveChain (const BlockContext& block)
{
    // An offline render hears the project as recorded, so a bounce never
    // bakes in a correction made only to compare.
    if (isNonRealtime())
    {
        fixChain.reportBypassed();
        return;
    }
    fixChain.process (block.buffer.getArrayOfWritePointers(), block.ins, block.n);
}
